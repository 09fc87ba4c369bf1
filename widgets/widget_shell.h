#pragma once

// Shows the shell's message boxes, questions and folder chooser as widgets
// (QMessageBox, QFileDialog). The desktop program installs it once, after
// its QApplication exists.
void installWidgetShell();
