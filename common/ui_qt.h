// The desktop backend of the user-interface layer (Qt 6 Widgets).
#pragma once
#include <string>

// Starts the toolkit and makes it the layer's backend. Call once, before any window exists.
void UiQtOpen(int* argc, char** argv);
// The same from the backend's module, loaded at run time (the programs link no toolkit).
// false, with the reason in `error`, when the module cannot be loaded.
bool UiQtLoad(int* argc, char** argv, std::string* error);
