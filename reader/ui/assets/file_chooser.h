// The program's own file chooser, made for a small touch screen: a list of the folders and files
// of one place at a time (the device folder, the output folder, each storage card), folders
// entered with a tap, a name field when saving, finger-sized rows and buttons, the size of the
// window it is opened over. Nothing outside the places is shown or chosen: the chooser never
// goes above a place's folder, nor into a link that leads out of it, and a typed name is a
// plain file name. Shared by the reader and the transport plug-ins' dialogs.
//
// GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

struct FilePlace {
    QString name;    // what the places box shows
    QString folder;  // host path of the place's folder
};

struct FileChoice {
    QString caption;
    bool saving = false;   // true: a name is typed (or taken from a file); false: a file is picked
    QString proposedName;  // saving: the name the field starts with
    QStringList suffixes;  // files shown ("txt", "opml"); empty: every file. Saving: the first
                           // is added to a name that has none
    QList<FilePlace> places;  // the first is where the chooser opens; places whose folder does
                              // not exist are left out
    int scale = 1;
};

// The places of the device: "My Documents", the output folder of saved attachments and pages,
// the whole device folder, and each storage card.
QList<FilePlace> DevicePlaces();

// Shows the chooser over `parent` until it is closed; the host path of the chosen file, or an
// empty string when the user cancelled. Saving over an existing file asks first.
QString ChooseFile(QWidget* parent, const FileChoice& choice);

}  // namespace ui
