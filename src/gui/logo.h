// The tool's icon and logo, painted in code so that the window, the About box and the tests
// need no image files. The icon is the same drawing as the installed app/quorlin.svg.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorlin {

QPixmap PaintIcon(int size);
QIcon QuorlinIcon();
// The icon followed by the name, `height` pixels high.
QPixmap PaintLogo(int height);

}  // namespace quorlin
