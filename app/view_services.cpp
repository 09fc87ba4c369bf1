/*
 * Builds the production set of view services and merges a caller's partial set onto it. standard()
 * fills each member except aircraft with modal Qt boxes, dialogs, the font dialog and a CRadio
 * factory. completed() starts from that set and overwrites each member the caller filled, so
 * aircraft stays empty unless the caller gave one.
 */
#include "app/view_services.h"

#include "pipeline/radio.h"

#include <QDialog>
#include <QFontDialog>

ViewServices ViewServices::standard()
{
    ViewServices services;
    services.messageBox = [](QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    services.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    services.chooseFont = [](const QFont& initial) -> std::optional<QFont> {
        bool ok = false;
        // No owner window, as the program has always shown it.
        const QFont font = QFontDialog::getFont(&ok, initial, nullptr);
        // Cancelling the dialog gives nullopt rather than the initial font.
        if (!ok)
            return std::nullopt;
        return font;
    };
    services.makeRadio = [](const SampleSource& source, ReceiverOptions options) {
        return std::make_unique<CRadio>(source, std::move(options));
    };
    return services;
}

ViewServices ViewServices::completed() const
{
    ViewServices result = standard();
    if (messageBox)
        result.messageBox = messageBox;
    if (runDialog)
        result.runDialog = runDialog;
    if (chooseFont)
        result.chooseFont = chooseFont;
    if (makeRadio)
        result.makeRadio = makeRadio;
    if (aircraft)
        result.aircraft = aircraft;
    return result;
}
