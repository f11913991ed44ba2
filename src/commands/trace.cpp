#include "commands/trace.h"

namespace quorlin {
namespace {
TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}
}  // namespace

void SetTraceSink(TraceSink sink) {
    Sink() = std::move(sink);
}

void Trace(std::wstring_view line) {
    if (Sink()) Sink()(line);
}

}  // namespace quorlin
