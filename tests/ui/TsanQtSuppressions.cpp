// Debian's Qt is not built with ThreadSanitizer. Its own threads (the image
// thread pool that painting uses) synchronise in ways the sanitizer cannot
// see, so what the Qt libraries do through intercepted calls is ignored; our
// code and the engine stay fully checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
#endif
