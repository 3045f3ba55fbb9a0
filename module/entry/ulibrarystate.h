#pragma once
// What the library holds between its load and unload: the host's application and screen
// objects, the two data modules and the layout storage. Loading needs the host's main form
// and its global data sets; when they are not there, the error is kept and every exec call
// tries again (and reports it while it still fails) instead of taking the host down.

#include <QString>

class QApplication;
class QScreen;

namespace LibraryState {

// Load steps; true when the data modules exist afterwards.
bool Load();
// Unload steps, in the order dm_BasicData, dm_GlobalData, the layout storage.
void Unload();
bool Loaded();
QString LoadError();

QApplication* Application();
QScreen* Screen();
void BindApplication(QApplication* application);
void BindScreen(QScreen* screen);

}  // namespace LibraryState
