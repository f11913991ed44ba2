// The window's controls carry the numeric ids their dialog templates give them, so that tests
// and tools find a control by the same number the operator documentation uses. The id is kept
// as the object name "ctl<id>" and as the property "controlId".
#pragma once

#include <QObject>
#include <QString>

namespace quorlin {

inline QString ControlName(int id) {
    return QStringLiteral("ctl%1").arg(id);
}

template <typename Widget>
Widget* WithControlId(Widget* widget, int id) {
    widget->setObjectName(ControlName(id));
    widget->setProperty("controlId", id);
    return widget;
}

template <typename Widget>
Widget* FindControl(const QObject* root, int id) {
    return root->findChild<Widget*>(ControlName(id));
}

}  // namespace quorlin
