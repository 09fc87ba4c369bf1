#include "app/vosk_app.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/main_frame.h"
#include "ui/strings.h"
#include "app/view.h"
#include "app/vosk_doc.h"
#include "widgets/resources.h"
#include "widgets/widget_shell.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTimer>

namespace {
QPointer<CMainFrame> currentFrame;

void endModalWindows()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // it would not go; the next sweep tries again
    }
}
} // namespace

void CVoskApp::closeEverything(int forMs)
{
    endModalWindows();
    closeAllWindows();
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [] {
        endModalWindows();
        closeAllWindows();
    });
    sweep->start(20);
    if (forMs >= 0)
        QTimer::singleShot(forMs, sweep, &QObject::deleteLater);
}

CVoskApp::CVoskApp(int& argc, char** argv) : QApplication(argc, argv)
{
    initVoskResources();
    installWidgetShell();
    setApplicationName(QString::fromUtf8(Strings::AppTitle));
    setApplicationVersion(QStringLiteral("1.0.0.1"));
    // Where the shell would keep its own state (layout, recent files); the
    // program's settings are kept apart under Software/NAVRO.
    setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    setWindowIcon(QIcon(QStringLiteral(":/aerovane/vosk.png")));
}

CVoskApp::~CVoskApp()
{
    ExitInstance();
}

bool CVoskApp::InitInstance(const ViewServices& viewServices, const ViewStartOptions& start)
{
    ExitInstance();
    document_ = std::make_unique<CVoskDoc>();
    frame_ = std::make_unique<CMainFrame>(document_.get());
    if (!frame_->Create()) {
        frame_.reset();
        document_.reset();
        return false;
    }
    currentFrame = frame_.get();
    auto* view = new CVoskView(frame_.get(), viewServices, start);
    frame_->setView(view);
    if (!document_->OnNewDocument()) {
        ExitInstance();
        return false;
    }
    frame_->InitialUpdateFrame();
    // A list row is wider than a small default window: open large enough to
    // show whole rows on common screens.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        frame_->resize(area.size() * 9 / 10);
        frame_->move(area.center() - frame_->rect().center());
    }
    frame_->show();
    return true;
}

void CVoskApp::ExitInstance()
{
    // The view goes with the frame; its destruction stops its session and the timer.
    frame_.reset();
    document_.reset();
}

CMainFrame* CVoskApp::mainFrame()
{
    return currentFrame.data();
}

CVoskApp* CVoskApp::instance()
{
    return qobject_cast<CVoskApp*>(QCoreApplication::instance());
}
