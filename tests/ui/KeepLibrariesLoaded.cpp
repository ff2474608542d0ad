// Preloaded into the program under test so that no library it loads is unloaded before the
// exit-time leak check: an unloaded library takes its globals with it, so that what they still
// held reads as leaked, and its frames in any stack lose their names.
extern "C" int dlclose(void*) { return 0; }
