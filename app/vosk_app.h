#pragma once
#include "app/view_services.h"
#include "widgets/resources.h"
#include "app/view_start_options.h"

#include <QApplication>

#include <memory>

class CMainFrame;
class CVoskDoc;
class CVoskView;

// The application: builds the empty document, the main frame and the view,
// and shows the frame.
class CVoskApp : public QApplication {
    Q_OBJECT
public:
    CVoskApp(int& argc, char** argv);
    ~CVoskApp() override;

    // Builds document, frame and view (with the command line's choices for
    // this run), sends the view its first initial update and shows the
    // frame. False when the program cannot run.
    bool InitInstance(const ViewServices& viewServices = ViewServices::standard(), const ViewStartOptions& start = {});
    // Closes and deletes frame, view and document (also done at destruction).
    void ExitInstance();

    // The running application's main frame, or null before InitInstance.
    static CMainFrame* mainFrame();
    static CVoskApp* instance();

    CVoskDoc* document() const { return document_.get(); }

    // For a stop signal: ends every modal box and dialog (each runs an event
    // loop of its own that would keep the stop from the program's) and
    // closes every window, and keeps doing so every 20 ms, for boxes a
    // handler opens after its last one ended: for `forMs` milliseconds, or
    // (-1) for the rest of the run.
    void closeEverything(int forMs = -1);

private:
    std::unique_ptr<CVoskDoc> document_;
    std::unique_ptr<CMainFrame> frame_;
};
