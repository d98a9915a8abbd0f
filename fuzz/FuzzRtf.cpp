/*
 * Runs the rich-text reader over the fuzzer's bytes twice, each time into a fresh document. It
 * aborts when the first document outgrows the input or when the two reads disagree in kind or raw
 * text; the one extra character allowed is the final paragraph separator that QTextDocument always
 * counts.
 */
#include "FuzzRtf.h"

#include "gui/help/RtfReader.h"

#include <QByteArrayView>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

namespace keyfort::fuzz {

namespace {
void Check(bool holds, const char* rule)
{
    if (!holds) {
        std::fprintf(stderr, "rich-text rule broken: %s\n", rule);
        std::abort();
    }
}
} // namespace

void FuzzRtfDocument(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument first;
    const bool rich = ReadRtf(bytes, first);
    // Every character comes from at least one byte of the input.
    Check(first.characterCount() <= qsizetype(size) + 1, "document longer than the input");
    // A second, empty document, so the comparison sees only what ReadRtf builds from the same
    // bytes.
    QTextDocument second;
    Check(ReadRtf(bytes, second) == rich, "same bytes read as another kind");
    Check(first.toRawText() == second.toRawText(), "same bytes read to another text");
}

} // namespace keyfort::fuzz
