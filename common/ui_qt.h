// The desktop backend of the user-interface layer (Qt 6 Widgets).
#pragma once

// Starts the toolkit and makes it the layer's backend. Call once, before any window exists.
void UiQtOpen(int* argc, char** argv);
