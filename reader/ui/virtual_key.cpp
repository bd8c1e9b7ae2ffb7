/*
 * Translates a Qt key event into a key-map code with one switch that keeps no state, so equal keys
 * give equal codes whichever widget asks. A change here has to be matched in the frame's mapping,
 * or a key would be bound under one code and dispatched under another.
 */
#include "reader/ui/virtual_key.h"

#include <QKeyEvent>

#include "reader/keymap/key_map.h"

namespace ui {

// The same mapping as the frame's own (main_frame.cpp), which dispatches what this binds.
uint32_t VirtualKeyOf(const QKeyEvent* event) {
    // Modifiers are not looked at: Shift+F1 gives kSoft1 just as F1 does.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            return keymap::key::kReturn;
        case Qt::Key_Left:
            return keymap::key::kLeft;
        case Qt::Key_Up:
            return keymap::key::kUp;
        case Qt::Key_Right:
            return keymap::key::kRight;
        case Qt::Key_Down:
            return keymap::key::kDown;
        case Qt::Key_F1:
        case Qt::Key_Context1:
            return keymap::key::kSoft1;
        case Qt::Key_F2:
        case Qt::Key_Context2:
            return keymap::key::kSoft2;
        case Qt::Key_F3:
        case Qt::Key_Context3:
            return keymap::key::kSoft3;
        case Qt::Key_F4:
        case Qt::Key_Context4:
            return keymap::key::kSoft4;
        // Qt's context keys stop at Context4, so F5 and F6 have no second key.
        case Qt::Key_F5:
            return keymap::key::kApp5;
        case Qt::Key_F6:
            return keymap::key::kApp6;
        default:
            return 0;
    }
}

}  // namespace ui
