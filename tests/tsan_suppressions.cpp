// Qt is not built with ThreadSanitizer: its thread pool (file dialogs, image
// and font loading, printing through CUPS) hands work to and from the window thread in code the
// sanitizer cannot see, so its own allocations and waits look racy. Only Qt's
// internals are listed (and races inside GLib, whose event loop Qt's network
// thread runs; its locks stay seen); the program's own code stays fully checked.
extern "C" const char* __tsan_default_suppressions()
{
    return
        "called_from_lib:libQt6Core.so.6\n"
        "called_from_lib:libQt6Gui.so.6\n"
        "called_from_lib:libQt6Widgets.so.6\n"
        "called_from_lib:libQt6PrintSupport.so.6\n"
        "called_from_lib:libcups.so.2\n"
        "called_from_lib:libQt6Network.so.6\n"
        "race:libglib-2.0.so.0\n"
        "race:QWaitCondition\n"
        "race:QThreadPool\n"
        "race:QRunnable\n"
        "race:QThread::start\n"
        "race:QFileInfoGatherer\n";
}
