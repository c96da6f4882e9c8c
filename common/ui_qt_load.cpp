#include <dlfcn.h>

#include "ui_qt.h"

bool UiQtLoad(int* argc, char** argv, std::string* error) {
  // The module resolves the layer's own functions against the program that loads it.
  void* h = dlopen(TVN_UI_QT_MODULE, RTLD_NOW | RTLD_GLOBAL);
  if (!h) {
    if (error) *error = dlerror();
    return false;
  }
  auto open = reinterpret_cast<void (*)(int*, char**)>(dlsym(h, "tvn_ui_qt_open"));
  if (!open) {
    if (error) *error = dlerror();
    return false;
  }
  open(argc, argv);
  return true;
}
