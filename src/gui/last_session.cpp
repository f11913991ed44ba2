#include "gui/last_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "transaction/code_line.h"

namespace quorlin {
namespace {

// The last "[Code]" line of a record, read from its end in pieces: a record can hold a long day.
std::optional<int> LastCodeIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    constexpr qint64 kPiece = 1 << 20;
    constexpr qint64 kOverlap = 256;  // longer than any "[Code]" line, so none is cut in two
    qint64 end = file.size();
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - kPiece);
        if (!file.seek(start)) return std::nullopt;
        const QByteArray piece = file.read(end - start);
        for (qsizetype at = piece.size(); (at = piece.lastIndexOf("[Code] ", at - 1)) >= 0;) {
            const qsizetype from = piece.lastIndexOf('\n', at) + 1;
            qsizetype to = piece.indexOf('\n', at);
            if (to < 0) to = piece.size();
            // A line cut by the piece's start is read whole with the piece before.
            if (from == 0 && start > 0) break;
            const QByteArray line = piece.mid(from, to - from);
            if (const auto code = CodeOfLine({line.constData(), std::size_t(line.size())}))
                return code;
            if (at == 0) break;
        }
        if (start == 0) break;
        end = start + kOverlap;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SLastCode> LastSessionCode(const QString& folder, const QString& current) {
    // The window's own records (the command line's are named after it); their names sort by
    // the time they were started. A session in which the code never changed left the device
    // where the one before it had: the newest record with a change tells. A few records back
    // are enough; older ones are likely to be of another device.
    constexpr int kRecordsLooked = 20;
    static const QRegularExpression kWindowRecord(
        QStringLiteral(R"(^quorlin-\d{8}-\d{6}-\d+\.log$)"));
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    const QString own = QFileInfo(current).fileName();
    int looked = 0;
    for (auto name = names.crbegin(); name != names.crend() && looked < kRecordsLooked; ++name) {
        if (*name == own || !kWindowRecord.match(*name).hasMatch()) continue;
        ++looked;
        const QString path = dir.filePath(*name);
        if (const std::optional<int> code = LastCodeIn(path)) return SLastCode{path, *code};
    }
    return std::nullopt;
}

}  // namespace quorlin
