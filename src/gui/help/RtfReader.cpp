/*
 * Turns RTF bytes into a QTextDocument in a single pass. It keeps a stack of GroupState copies, so
 * each closing brace restores its enclosing group's character and paragraph properties. Control
 * words change the top state, choose where plain text goes (body, font table, colour table, field
 * instruction or nowhere) or emit characters. Bytes above 0x7F wait in a buffer and are decoded
 * with the current font's or the document's code page. Characters sharing one format are inserted
 * as a run, each paragraph break applies the current block format, and HYPERLINK fields make their
 * result text an anchor. Input without a leading {\rtf loads as plain text.
 */
#include "gui/help/RtfReader.h"

#include "core/common/TextEncoding.h"
#include "core/common/Utils.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keyfort {

namespace {

// Groups nested deeper than this are skipped whole: real documents stay far
// below it, and a hostile file cannot grow the state stack without bound.
constexpr int MaxDepth = 256;
// A control word's name is at most 32 letters; longer runs are cut.
constexpr int MaxWordLength = 32;
// Field instructions beyond this length are not kept (a link address is short).
constexpr int MaxInstructionLength = 4096;
// Used until \ansicpg or a font charset says otherwise. Text in it is decoded by the built-in
// Windows-1252 table instead of a QStringDecoder.
constexpr int DefaultCodePage = 1252;
// 24 half-points is a 12-point font, RTF's default size.
constexpr int DefaultHalfPoints = 24;

// Where a group's plain text goes: shown, dropped, collected as font names, counted as
// colour-table separators, or appended to a field's instruction.
enum class Destination : std::uint8_t
{
    Text,
    Skip,
    FontTable,
    ColourTable,
    FieldInstruction,
};

// What a group carries and restores at its end: character and paragraph
// properties and where its text goes. Kept small, as every "{" copies it.
struct GroupState
{
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool rightToLeft = false;
    std::int8_t vertical = 0; // -1 subscript, 1 superscript
    std::uint8_t align = 0;   // 0 left, 1 centre, 2 right, 3 justified
    std::uint8_t unicodeSkip = 1;
    int halfPoints = DefaultHalfPoints;
    // Key into m_fonts; -1 until \deff or \f sets one.
    int font = -1;
    // Indexes into m_colours. 0 means the automatic colour, so CharFormat then sets no brush.
    int colour = 0;
    int background = 0;
    int link = -1; // index of the field whose result this text is
    // Index of the field opened by \field in this group, read by \fldinst and \fldrslt.
    int field = -1;
    int leftIndent = 0; // twips
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    // Counts the used entries of tabs; further \tx stops are ignored once all eight are used.
    std::uint8_t tabCount = 0;
    std::array<int, 8> tabs{}; // explicit tab stops, twips from the page's left margin

    bool SameCharacters(const GroupState& o) const
    {
        // hidden and the paragraph fields are left out because they don't change a run's character
        // format, so text on both sides of such a change stays in one inserted run.
        return bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
               vertical == o.vertical && halfPoints == o.halfPoints && font == o.font && colour == o.colour &&
               background == o.background && link == o.link;
    }
    // Called for \plain: the font returns to the \deff font. link is not touched, so \plain inside
    // a field result keeps the text part of the link.
    void ResetCharacters(int defaultFont)
    {
        bold = italic = underline = strike = hidden = false;
        vertical = 0;
        halfPoints = DefaultHalfPoints;
        font = defaultFont;
        colour = background = 0;
    }
    // Called for \pard. Tabs are cleared through the count alone; array entries past it are never
    // read.
    void ResetParagraph()
    {
        align = 0;
        rightToLeft = false;
        leftIndent = rightIndent = firstIndent = spaceBefore = spaceAfter = 0;
        tabCount = 0;
    }
};

struct FontInfo
{
    QString family;
    int codePage = 0; // 0: the document's
};

struct Field
{
    // Raw instruction bytes, capped at MaxInstructionLength. href is derived from them once, at
    // \fldrslt or when the instruction group closes.
    QByteArray instruction;
    QString href;
};

// Code page of a font's character set (\fcharsetN).
int CodePageOfCharset(int charset)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return 0; // symbol: kept as the document's
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        // Any unlisted charset gives 0, which leaves the font on the document's code page.
        return 0;
    }
}

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
int HexValue(unsigned char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is no hex digit; callers test for it.
    return -1;
}

// Twips to the document's pixels (96 per inch).
qreal Pixels(int twips)
{
    // 15 twips per pixel, since 1440 twips per inch divided by 96 pixels is 15. Example: a
    // 720-twip indent is 48 pixels.
    return twips / 15.0;
}

// The address of a HYPERLINK field instruction: its first argument, quoted or
// not, with "\l" naming a place inside the document.
QString HyperlinkTarget(const QByteArray& instruction)
{
    const QString text = DecodeStoredText(instruction).trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};
    // 9 is the length of "HYPERLINK". Example: `HYPERLINK "a.rtf" \l "top"` gives "a.rtf#top";
    // `HYPERLINK \l "top"` alone gives "#top"; a value after \o is skipped because address is
    // already set.
    QString rest = text.mid(9).trimmed();
    QString address;
    bool local = false;
    while (!rest.isEmpty()) {
        QString argument;
        if (rest.startsWith(QLatin1Char('"'))) {
            const int close = rest.indexOf(QLatin1Char('"'), 1);
            // An unclosed quote takes the rest of the instruction as the argument.
            argument = close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
            rest = close < 0 ? QString() : rest.mid(close + 1).trimmed();
        } else {
            const int blank = rest.indexOf(QLatin1Char(' '));
            argument = blank < 0 ? rest : rest.left(blank);
            rest = blank < 0 ? QString() : rest.mid(blank + 1).trimmed();
        }
        if (argument == QLatin1String("\\l")) {
            local = true;
            continue;
        }
        if (argument.startsWith(QLatin1Char('\\')))
            continue; // another switch (\o tooltip, \t frame): its value follows
        if (address.isEmpty()) {
            address = local ? QLatin1Char('#') + argument : argument;
            local = false;
        } else if (local) {
            address += QLatin1Char('#') + argument;
            local = false;
        }
    }
    // Doubled backslashes, as RTF writes them inside instructions, become single ones.
    return address.replace(QLatin1String("\\\\"), QLatin1String("\\"));
}

class RtfReader
{
public:
    RtfReader(QByteArrayView input, QTextDocument& document)
        : m_p(reinterpret_cast<const unsigned char*>(input.data())), m_end(m_p + input.size()),
          m_document(document), m_cursor(&document)
    {}

    void Run();

private:
    GroupState& State() { return m_stack.back(); }
    void ControlWord(std::string_view word, bool hasParameter, int parameter);
    void ControlSymbol(unsigned char symbol);
    void OpenGroup();
    void CloseGroup();
    void TextByte(unsigned char byte);
    void CodeByte(unsigned char byte);
    void Character(char16_t c);
    void Unicode(int value);
    void EndParagraph();
    void EndListText();
    void FlushBytes();
    void FlushText();
    QTextCharFormat CharFormat(const GroupState& s) const;
    QTextBlockFormat BlockFormat(const GroupState& s) const;
    int CodePage() const;
    QStringDecoder* Decoder(int codePage);
    bool SkippingReplacement();

    // m_p advances through the input; m_end is one past its last byte.
    const unsigned char* m_p;
    const unsigned char* m_end;
    QTextDocument& m_document;
    // All text and paragraph breaks go in at this cursor, which stays at the end of the document.
    QTextCursor m_cursor;
    // Never empty while Run is reading: the base entry stands for bytes outside any group and is
    // never popped.
    std::vector<GroupState> m_stack;
    int m_tooDeep = 0; // groups opened beyond MaxDepth, skipped
    // The "\listtext" (or "\pntext") group being read: its depth, and where its
    // text began in the document.
    std::size_t m_listTextDepth = 0;
    int m_listTextFrom = 0;
    bool m_star = false;   // "\*": the next destination may be skipped when unknown
    int m_replacement = 0; // characters still to skip after "\uN"
    int m_documentCodePage = DefaultCodePage;
    int m_defaultFont = -1;

    std::unordered_map<int, FontInfo> m_fonts;
    // Font number whose name is being read in the font table; -1 between entries.
    int m_fontDefinition = -1;
    std::vector<QColor> m_colours; // index 0 the automatic colour when the table says so
    // Components of the colour entry being read. m_colourGiven distinguishes an empty entry, which
    // means the automatic colour, from an explicit black.
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colourGiven = false;
    std::vector<Field> m_fields;

    QByteArray m_bytes; // "\'hh" bytes waiting for their code page
    int m_bytesCodePage = DefaultCodePage;
    // One decoder per code page, made on first use and kept even when invalid, so the lookup is
    // not repeated.
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;

    QString m_text; // characters waiting to be inserted with m_textState's format
    GroupState m_textState;
    // False until the first character, so the first run always takes its format from the state at
    // that point.
    bool m_textStateSet = false;
};

void RtfReader::Run()
{
    // One edit block: the cursor then skips laying out its line after every insertion.
    m_cursor.beginEditBlock();
    m_stack.reserve(64);
    m_stack.emplace_back();
    m_stack.back().destination = Destination::Skip; // until "{\rtf"
    bool started = false;
    while (m_p < m_end) {
        const unsigned char c = *m_p++;
        if (c == '{') {
            // Beyond MaxDepth, braces are only counted, and everything up to the matching close is
            // ignored.
            if (m_tooDeep > 0 || int(m_stack.size()) > MaxDepth) {
                ++m_tooDeep;
                continue;
            }
            OpenGroup();
            // The first group opened is the document's own. Its copy becomes Text while the base
            // entry stays Skip.
            if (!started) {
                started = true;
                State().destination = Destination::Text;
            }
            continue;
        }
        if (c == '}') {
            if (m_tooDeep > 0) {
                --m_tooDeep;
                continue;
            }
            CloseGroup();
            // Closing the outermost group ends reading; any bytes after its brace are ignored.
            if (m_stack.size() <= 1 && started)
                break; // the document's own group has ended
            continue;
        }
        if (m_tooDeep > 0)
            continue;
        if (c != '\\') {
            TextByte(c);
            continue;
        }
        // A backslash that is the last byte is dropped.
        if (m_p >= m_end)
            break;
        // A non-letter after the backslash makes a control symbol, such as \' or \{.
        if (!IsLetter(*m_p)) {
            ControlSymbol(*m_p++);
            continue;
        }
        const unsigned char* start = m_p;
        while (m_p < m_end && IsLetter(*m_p))
            ++m_p;
        const std::string_view word(reinterpret_cast<const char*>(start),
                                    std::size_t(std::min<std::ptrdiff_t>(m_p - start, MaxWordLength)));
        bool negative = false;
        bool hasParameter = false;
        long long value = 0;
        // A minus counts as a sign only when a digit follows it; otherwise it stays in the input
        // as text.
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && IsDigit(m_p[1])) {
            negative = true;
            ++m_p;
        }
        while (m_p < m_end && IsDigit(*m_p)) {
            hasParameter = true;
            // Saturates: a parameter of any length stays within int.
            value = std::min<long long>(value * 10 + (*m_p - '0'), 1LL << 31);
            ++m_p;
        }
        // One space after a control word is its delimiter and is consumed, not shown.
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        value = negative ? -value : value;
        // Example: \fs99999999999 saturates at 2^31 and clamps to INT_MAX, while its negative form
        // gives exactly INT_MIN.
        const int parameter = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
        if (word == "bin") {
            // Binary data follows: skipped whole, whatever it holds.
            const std::ptrdiff_t length = std::clamp<std::ptrdiff_t>(parameter, 0, m_end - m_p);
            m_p += length;
            continue;
        }
        ControlWord(word, hasParameter, parameter);
    }
    // Pending bytes and text are written, and the last paragraph, which has no \par of its own,
    // gets its block format before the edit block closes.
    FlushBytes();
    FlushText();
    m_cursor.setBlockFormat(BlockFormat(State()));
    m_cursor.endEditBlock();
}

void RtfReader::OpenGroup()
{
    FlushBytes();
    m_replacement = 0;
    // The new group starts as a copy of its parent, so properties set inside it vanish at the
    // matching close.
    m_stack.push_back(m_stack.back());
}

void RtfReader::CloseGroup()
{
    FlushBytes();
    m_replacement = 0;
    // A \* that no control word followed is forgotten.
    m_star = false;
    if (m_stack.size() <= 1)
        return;
    // The list text group is finished while its state is still on the stack, before the pop.
    if (m_listTextDepth == m_stack.size())
        EndListText();
    const GroupState closed = m_stack.back();
    if (closed.destination == Destination::FontTable && m_fontDefinition >= 0) {
        // A font entry may end without its ";".
        m_fontDefinition = -1;
    }
    m_stack.pop_back();
    // An instruction group nested inside another is finished only when the outermost one closes,
    // so the whole instruction is parsed at once, unless \fldrslt resolved it already.
    if (closed.destination == Destination::FieldInstruction && closed.field >= 0 &&
        State().destination != Destination::FieldInstruction) {
        Field& field = m_fields[std::size_t(closed.field)];
        if (field.href.isEmpty())
            field.href = HyperlinkTarget(field.instruction);
    }
}

// A list's number or bullet, written for readers that do not number lists
// themselves, stays; a fallback of blanks and tabs alone (LibreOffice writes
// one before every outline heading) would only indent the line, and goes.
void RtfReader::EndListText()
{
    m_listTextDepth = 0;
    FlushText();
    const int end = m_cursor.position();
    // Nothing was written, for instance because the whole group was hidden.
    if (end <= m_listTextFrom)
        return;
    QTextCursor text(&m_document);
    text.setPosition(m_listTextFrom);
    text.setPosition(end, QTextCursor::KeepAnchor);
    const QString written = text.selectedText();
    // Example: "1.\t" stays while "\t" alone is removed. A paragraph separator in the range means
    // a break was written, and the range is kept.
    if (written.trimmed().isEmpty() && !written.contains(QChar::ParagraphSeparator))
        text.removeSelectedText();
}

bool RtfReader::SkippingReplacement()
{
    if (m_replacement <= 0)
        return false;
    --m_replacement;
    return true;
}

void RtfReader::TextByte(unsigned char byte)
{
    // Raw line breaks only lay out the RTF file; they are not text.
    if (byte == '\r' || byte == '\n')
        return;
    if (SkippingReplacement())
        return;
    GroupState& s = State();
    switch (s.destination) {
    case Destination::Text:
        if (s.hidden)
            return;
        if (byte >= 0x80) {
            CodeByte(byte);
            return;
        }
        // An ASCII byte first flushes buffered high bytes so that the text keeps its order.
        FlushBytes();
        if (byte == '\t')
            Character(u'\t');
        else if (byte >= 0x20)
            Character(char16_t(byte));
        return;
    case Destination::FontTable:
        // Each ';' ends one font entry, and its collected name is trimmed.
        if (byte == ';') {
            if (m_fontDefinition >= 0)
                m_fonts[m_fontDefinition].family = m_fonts[m_fontDefinition].family.trimmed();
            m_fontDefinition = -1;
        } else if (m_fontDefinition >= 0 && byte >= 0x20) {
            QString& family = m_fonts[m_fontDefinition].family;
            // Names are capped at 128 characters and read as Windows-1252.
            if (family.size() < 128)
                family += QChar(Windows1252ToUnicode(byte));
        }
        return;
    case Destination::ColourTable:
        if (byte == ';') {
            // Each ';' closes one colour entry, so an entry's position matches its \cf number. An
            // entry with no components stores an invalid QColor, which CharFormat ignores.
            m_colours.push_back(m_colourGiven ? QColor(m_red, m_green, m_blue) : QColor());
            m_red = m_green = m_blue = 0;
            m_colourGiven = false;
        }
        return;
    case Destination::FieldInstruction:
        if (s.field >= 0) {
            QByteArray& instruction = m_fields[std::size_t(s.field)].instruction;
            // The instruction is capped at MaxInstructionLength bytes.
            if (instruction.size() < MaxInstructionLength)
                instruction += char(byte);
        }
        return;
    case Destination::Skip:
        return;
    }
}

void RtfReader::CodeByte(unsigned char byte)
{
    const int codePage = CodePage();
    // When the code page changes mid-buffer, the buffer is flushed first so that each flush
    // decodes with one code page.
    if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
        FlushBytes();
    m_bytesCodePage = codePage;
    m_bytes += char(byte);
}

int RtfReader::CodePage() const
{
    const GroupState& s = m_stack.back();
    if (s.font >= 0) {
        const auto it = m_fonts.find(s.font);
        // A font's own code page wins; no font, an unknown font or a font with code page 0 falls
        // back to the document's.
        if (it != m_fonts.end() && it->second.codePage > 0)
            return it->second.codePage;
    }
    return m_documentCodePage;
}

QStringDecoder* RtfReader::Decoder(int codePage)
{
    auto& slot = m_decoders[codePage];
    if (!slot) {
        // 10000 is named "macintosh", numbers below 1000 get "cp" and the rest "windows-": 437
        // gives cp437, 1251 gives windows-1251.
        const QByteArray name = codePage == 10000 ? QByteArray("macintosh")
                                : codePage < 1000 ? "cp" + QByteArray::number(codePage)
                                                  : "windows-" + QByteArray::number(codePage);
        // Stateless: each flush decodes on its own, carrying no partial sequence into the next.
        slot = std::make_unique<QStringDecoder>(name.constData(), QStringConverter::Flag::Stateless);
    }
    // An unsupported code page yields null, and FlushBytes then falls back to the Windows-1252
    // table.
    return slot->isValid() ? slot.get() : nullptr;
}

void RtfReader::FlushBytes()
{
    if (m_bytes.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_bytes, QByteArray());
    // Code page 1252 skips QStringDecoder and goes straight to the table function below.
    QStringDecoder* decoder = m_bytesCodePage == DefaultCodePage ? nullptr : Decoder(m_bytesCodePage);
    if (decoder) {
        const QString text = decoder->decode(bytes);
        for (const QChar c : text)
            Character(c.unicode());
        return;
    }
    for (const char b : bytes) {
        const char32_t cp = Windows1252ToUnicode(static_cast<unsigned char>(b));
        Character(char16_t(cp));
    }
}

void RtfReader::Character(char16_t c)
{
    const GroupState& s = State();
    // A change in character properties ends the current run: the gathered text is inserted with
    // its old format before m_textState takes the new one.
    if (!m_textStateSet || !s.SameCharacters(m_textState)) {
        FlushText();
        m_textState = s;
        m_textStateSet = true;
    }
    m_text += QChar(c);
}

void RtfReader::Unicode(int value)
{
    GroupState& s = State();
    m_replacement = s.unicodeSkip;
    if (s.hidden)
        return;
    // Values above 32767 are written as negative numbers.
    const int unit = value < 0 ? value + 65536 : value;
    // Zero and values beyond 16 bits are dropped, as are control units below 0x20 other than tab.
    if (unit <= 0 || unit > 0xFFFF)
        return;
    if (s.destination == Destination::Text) {
        FlushBytes();
        if (unit >= 0x20 || unit == '\t')
            Character(char16_t(unit));
    } else if (s.destination == Destination::FontTable && m_fontDefinition >= 0) {
        QString& family = m_fonts[m_fontDefinition].family;
        if (family.size() < 128)
            family += QChar(char16_t(unit));
    } else if (s.destination == Destination::FieldInstruction && s.field >= 0 && unit < 0x80) {
        m_fields[std::size_t(s.field)].instruction += char(unit);
    }
}

QTextCharFormat RtfReader::CharFormat(const GroupState& s) const
{
    QTextCharFormat format;
    if (s.bold)
        format.setFontWeight(QFont::Bold);
    if (s.italic)
        format.setFontItalic(true);
    if (s.underline)
        format.setFontUnderline(true);
    if (s.strike)
        format.setFontStrikeOut(true);
    if (s.vertical != 0)
        format.setVerticalAlignment(s.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                   : QTextCharFormat::AlignSubScript);
    // Half-points become points, clamped to 1 to 1638 points; \fs21 gives 10.5.
    format.setFontPointSize(std::clamp(s.halfPoints, 2, 3276) / 2.0);
    if (s.font >= 0) {
        const auto it = m_fonts.find(s.font);
        if (it != m_fonts.end() && !it->second.family.isEmpty())
            format.setFontFamilies({it->second.family});
    }
    // Colour 0, an index beyond the table, or an automatic entry leaves the default foreground.
    if (s.colour > 0 && std::size_t(s.colour) < m_colours.size() &&
        m_colours[std::size_t(s.colour)].isValid())
        format.setForeground(m_colours[std::size_t(s.colour)]);
    if (s.background > 0 && std::size_t(s.background) < m_colours.size() &&
        m_colours[std::size_t(s.background)].isValid())
        format.setBackground(m_colours[std::size_t(s.background)]);
    if (s.link >= 0) {
        const QString& href = m_fields[std::size_t(s.link)].href;
        if (!href.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(href);
            // A link looks like one even where the writer gave it no style.
            format.setFontUnderline(true);
            // A \cf colour given by the writer is kept; only otherwise is the text pure blue.
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                format.setForeground(QColor(0, 0, 255));
        }
    }
    return format;
}

QTextBlockFormat RtfReader::BlockFormat(const GroupState& s) const
{
    QTextBlockFormat format;
    static constexpr Qt::Alignment Alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                                   Qt::AlignJustify};
    // AlignAbsolute keeps left meaning left whatever the layout direction; masking with 3 keeps
    // the index inside the table.
    format.setAlignment(Alignments[s.align & 3] | Qt::AlignAbsolute);
    if (s.rightToLeft) {
        format.setLayoutDirection(Qt::RightToLeft);
        // Left and right swap for a right-to-left paragraph.
        if (s.align == 0)
            format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        else if (s.align == 2)
            format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }
    constexpr int Limit = 20 * 1440; // no indent beyond 20 inches
    format.setLeftMargin(Pixels(std::clamp(s.leftIndent, 0, Limit)));
    format.setRightMargin(Pixels(std::clamp(s.rightIndent, 0, Limit)));
    format.setTextIndent(Pixels(std::clamp(s.firstIndent, -Limit, Limit)));
    format.setTopMargin(Pixels(std::clamp(s.spaceBefore, 0, Limit)));
    format.setBottomMargin(Pixels(std::clamp(s.spaceAfter, 0, Limit)));
    // Tab positions count from where the first line starts. A hanging first
    // line has a stop at the left indent, as word processors put one there.
    const int lineStart = std::clamp(s.leftIndent, 0, Limit) + std::clamp(s.firstIndent, -Limit, Limit);
    QList<QTextOption::Tab> tabs;
    if (s.firstIndent < 0)
        tabs.append(QTextOption::Tab(Pixels(-std::clamp(s.firstIndent, -Limit, 0)), QTextOption::LeftTab));
    for (int i = 0; i < s.tabCount; ++i) {
        const int at = std::clamp(s.tabs[std::size_t(i)], 0, Limit) - lineStart;
        // Stops at or before the line's start are left out.
        if (at > 0)
            tabs.append(QTextOption::Tab(Pixels(at), QTextOption::LeftTab));
    }
    if (!tabs.isEmpty())
        format.setTabPositions(tabs);
    return format;
}

void RtfReader::FlushText()
{
    if (m_text.isEmpty())
        return;
    // The format is that of the state when the run began, not of the current state.
    m_cursor.insertText(m_text, CharFormat(m_textState));
    m_text.clear();
}

void RtfReader::EndParagraph()
{
    const GroupState& s = State();
    // Breaks inside font tables, field instructions or skipped groups are ignored.
    if (s.destination != Destination::Text)
        return;
    FlushBytes();
    FlushText();
    // The block being ended takes the current paragraph properties, and then a new block follows.
    m_cursor.setBlockFormat(BlockFormat(s));
    m_cursor.insertBlock();
}

void RtfReader::ControlSymbol(unsigned char symbol)
{
    if (symbol == '\'') {
        int value = -1;
        if (m_p + 1 < m_end && HexValue(m_p[0]) >= 0 && HexValue(m_p[1]) >= 0) {
            // Two hex digits make one byte: \'e9 gives 233.
            value = HexValue(m_p[0]) * 16 + HexValue(m_p[1]);
            m_p += 2;
        } else if (m_p < m_end && HexValue(m_p[0]) >= 0) {
            ++m_p; // one digit only: the byte is cut off and shows nothing
        }
        if (value < 0 || SkippingReplacement())
            return;
        GroupState& s = State();
        if (s.destination == Destination::Text && !s.hidden) {
            if (value >= 0x80)
                CodeByte(static_cast<unsigned char>(value));
            else {
                FlushBytes();
                if (value >= 0x20 || value == '\t')
                    Character(char16_t(value));
            }
        } else if (s.destination != Destination::Text) {
            // Font names and instructions take the byte as text would.
            const bool hidden = s.hidden;
            // hidden is cleared only for this TextByte call and then restored.
            s.hidden = false;
            TextByte(static_cast<unsigned char>(value));
            s.hidden = hidden;
        }
        return;
    }
    if (symbol == '*') {
        // \* marks only the next control word; ControlWord reads it and clears it.
        m_star = true;
        return;
    }
    if (SkippingReplacement())
        return;
    switch (symbol) {
    case '\\':
    case '{':
    case '}': {
        GroupState& s = State();
        if (s.destination == Destination::Text && !s.hidden) {
            FlushBytes();
            // Escaped braces and backslashes are literal text.
            Character(symbol);
        } else if (s.destination == Destination::FieldInstruction) {
            TextByte(symbol);
        }
        return;
    }
    case '\r':
    case '\n':
        // A backslash before a raw line break acts as \par.
        EndParagraph();
        return;
    case '~':
        if (State().destination == Destination::Text && !State().hidden)
            Character(u'\u00A0');
        return;
    case '_':
        if (State().destination == Destination::Text && !State().hidden)
            Character(u'\u2011');
        return;
    case '\t':
        if (State().destination == Destination::Text && !State().hidden)
            Character(u'\t');
        return;
    default:
        return; // "\-" optional hyphen, "\:" index sub-entry, "\|" and others show nothing
    }
}

void RtfReader::ControlWord(std::string_view word, bool hasParameter, int parameter)
{
    // Taken before any return, so a \* never carries over to a later word.
    const bool star = std::exchange(m_star, false);
    // No parameter or a non-zero one turns a toggle on: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasParameter || parameter != 0;
    if (word != "u" && SkippingReplacement())
        return;
    GroupState& s = State();

    // Destinations.
    if (word == "fonttbl") {
        s.destination = Destination::FontTable;
        return;
    }
    if (word == "colortbl") {
        s.destination = Destination::ColourTable;
        // A second colour table replaces the first.
        m_colours.clear();
        return;
    }
    if (word == "field") {
        // A field outside body text gets no entry, so its \fldinst then switches to Skip.
        if (s.destination == Destination::Text) {
            m_fields.emplace_back();
            s.field = int(m_fields.size() - 1);
        }
        return;
    }
    if (word == "fldinst") {
        s.destination = s.field >= 0 && s.destination == Destination::Text ? Destination::FieldInstruction
                                                                           : Destination::Skip;
        return;
    }
    if ((word == "listtext" || word == "pntext") && s.destination == Destination::Text &&
        m_listTextDepth == 0) {
        FlushBytes();
        FlushText();
        // The depth of the group holding the word; CloseGroup compares the stack size with it.
        m_listTextDepth = m_stack.size();
        m_listTextFrom = m_cursor.position();
        return;
    }
    if (word == "fldrslt") {
        if (s.field >= 0 && s.destination == Destination::Text) {
            Field& field = m_fields[std::size_t(s.field)];
            if (field.href.isEmpty())
                field.href = HyperlinkTarget(field.instruction);
            // Only a field whose instruction yields an address marks its result text as a link,
            // which CharFormat then turns into an anchor.
            if (!field.href.isEmpty())
                s.link = s.field;
        }
        return;
    }
    static constexpr std::string_view SkippedDestinations[] = {"stylesheet",
                                                               "info",
                                                               "pict",
                                                               "header",
                                                               "headerl",
                                                               "headerr",
                                                               "headerf",
                                                               "footer",
                                                               "footerl",
                                                               "footerr",
                                                               "footerf",
                                                               "footnote",
                                                               "object",
                                                               "nonshppict",
                                                               "shp",
                                                               "shppict",
                                                               "template",
                                                               "revtbl",
                                                               "filetbl",
                                                               "xe",
                                                               "tc",
                                                               "txe",
                                                               "rxe",
                                                               "private",
                                                               "listtable",
                                                               "pgdsctbl",
                                                               "themedata",
                                                               "datastore",
                                                               "latentstyles",
                                                               "rsidtbl",
                                                               "generator",
                                                               "mmathPr",
                                                               "xmlnstbl",
                                                               "colorschememapping",
                                                               "listoverridetable",
                                                               "author",
                                                               "operator",
                                                               "title",
                                                               "subject",
                                                               "doccomm",
                                                               "keywords",
                                                               "comment",
                                                               "company",
                                                               "ftnsep",
                                                               "ftnsepc",
                                                               "ftncn",
                                                               "aftnsep",
                                                               "aftnsepc",
                                                               "aftncn",
                                                               "atnid",
                                                               "atnauthor",
                                                               "annotation",
                                                               "bkmkstart",
                                                               "bkmkend",
                                                               "fldtype"};
    const bool skipped = std::find(std::begin(SkippedDestinations), std::end(SkippedDestinations), word) !=
                         std::end(SkippedDestinations);
    // Known destinations without text for the reader, and unknown ones marked "\*".
    if (star || skipped) {
        FlushBytes();
        // The group switches to Skip, and closing it restores the parent's destination, so
        // skipping ends with the group.
        s.destination = Destination::Skip;
        return;
    }

    if (s.destination == Destination::FontTable) {
        if (word == "f") {
            m_fontDefinition = parameter;
            // Creates the entry even when no name follows.
            m_fonts[parameter];
        } else if (word == "fcharset" && m_fontDefinition >= 0) {
            const int codePage = CodePageOfCharset(parameter);
            if (codePage > 0)
                m_fonts[m_fontDefinition].codePage = codePage;
        } else if (word == "cpg" && m_fontDefinition >= 0 && parameter > 0) {
            m_fonts[m_fontDefinition].codePage = parameter;
        } else if (word == "u") {
            Unicode(parameter);
        }
        return;
    }
    if (s.destination == Destination::ColourTable) {
        // Components are clamped to 0 to 255; a missing parameter counts as 0.
        const int component = std::clamp(parameter, 0, 255);
        if (word == "red") {
            m_red = component;
            m_colourGiven = true;
        } else if (word == "green") {
            m_green = component;
            m_colourGiven = true;
        } else if (word == "blue") {
            m_blue = component;
            m_colourGiven = true;
        }
        return;
    }
    // A skipped group ignores every other word, including \par.
    if (s.destination == Destination::Skip)
        return;
    if (s.destination == Destination::FieldInstruction) {
        if (word == "u")
            Unicode(parameter);
        return;
    }

    // Document settings.
    if (word == "ansicpg") {
        if (parameter > 0)
            m_documentCodePage = parameter;
        return;
    }
    if (word == "ansi") {
        m_documentCodePage = 1252;
        return;
    }
    if (word == "mac") {
        m_documentCodePage = 10000;
        return;
    }
    if (word == "pc") {
        m_documentCodePage = 437;
        return;
    }
    if (word == "pca") {
        m_documentCodePage = 850;
        return;
    }
    if (word == "deff") {
        m_defaultFont = parameter;
        // \deff also sets the current group's font, so text before any \f uses it.
        s.font = parameter;
        return;
    }
    if (word == "uc") {
        // Clamped to fit the uint8_t field.
        s.unicodeSkip = std::uint8_t(std::clamp(parameter, 0, 255));
        return;
    }
    if (word == "u") {
        Unicode(parameter);
        return;
    }

    // Breaks and special characters.
    const bool shown = !s.hidden;
    // Table rows, sections and pages become plain paragraph breaks, and cells become tabs below.
    if (word == "par" || word == "row" || word == "sect" || word == "page" || word == "nestrow") {
        EndParagraph();
        return;
    }
    struct Special
    {
        std::string_view word;
        char16_t character;
    };
    static constexpr Special Specials[] = {
        {"line", u'\u2028'},      {"tab", u'\t'},           {"cell", u'\t'},        {"nestcell", u'\t'},
        {"emdash", u'\u2014'},    {"endash", u'\u2013'},    {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
        {"qmspace", u'\u2005'},   {"bullet", u'\u2022'},    {"lquote", u'\u2018'},  {"rquote", u'\u2019'},
        {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'},     {"zwnj", u'\u200C'},
        {"ltrmark", u'\u200E'},   {"rtlmark", u'\u200F'},   {"zwbo", u'\u200B'}};
    for (const Special& special : Specials) {
        if (word == special.word) {
            if (shown) {
                FlushBytes();
                Character(special.character);
            }
            return;
        }
    }

    // Character properties.
    FlushBytes();
    if (word == "plain") {
        s.ResetCharacters(m_defaultFont);
    } else if (word == "b") {
        s.bold = on;
    } else if (word == "i") {
        s.italic = on;
    } else if (word == "ulnone") {
        s.underline = false;
    } else if (word.starts_with("ul") && word != "ulc") {
        s.underline = on;
    } else if (word == "strike" || word == "striked") {
        s.strike = on;
    } else if (word == "v") {
        s.hidden = on;
    } else if (word == "fs") {
        // \fs without a parameter, or \fs0, returns to the default 12 points.
        s.halfPoints = hasParameter && parameter > 0 ? parameter : DefaultHalfPoints;
    } else if (word == "f") {
        s.font = parameter;
    } else if (word == "cf") {
        s.colour = parameter;
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
        s.background = parameter;
    } else if (word == "super") {
        s.vertical = 1;
    } else if (word == "sub") {
        s.vertical = -1;
    } else if (word == "nosupersub") {
        s.vertical = 0;
    }
    // Paragraph properties.
    else if (word == "pard") {
        s.ResetParagraph();
    } else if (word == "ql") {
        s.align = 0;
    } else if (word == "qc") {
        s.align = 1;
    } else if (word == "qr") {
        s.align = 2;
    } else if (word == "qj") {
        s.align = 3;
    } else if (word == "li") {
        s.leftIndent = parameter;
    } else if (word == "ri") {
        s.rightIndent = parameter;
    } else if (word == "fi") {
        s.firstIndent = parameter;
    } else if (word == "sb") {
        s.spaceBefore = parameter;
    } else if (word == "sa") {
        s.spaceAfter = parameter;
    } else if (word == "tx") {
        // At most eight stops per paragraph are kept.
        if (s.tabCount < s.tabs.size())
            s.tabs[s.tabCount++] = parameter;
    } else if (word == "rtlpar") {
        s.rightToLeft = true;
    } else if (word == "ltrpar") {
        s.rightToLeft = false;
    }
}

} // namespace

bool ReadRtf(QByteArrayView rtf, QTextDocument& document)
{
    // Undo is switched off while loading, so the load leaves no undo history; the caller's setting
    // is restored afterwards.
    document.clear();
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    qsizetype start = 0;
    // Leading blanks and line breaks are skipped before the {\rtf signature is tested.
    while (start < rtf.size() &&
           (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    const bool isRtf = rtf.size() - start >= 5 && std::memcmp(rtf.data() + start, "{\\rtf", 5) == 0;
    if (isRtf)
        RtfReader(rtf.sliced(start), document).Run();
    else
        document.setPlainText(DecodeStoredText(QByteArray(rtf.data(), rtf.size())));
    document.setUndoRedoEnabled(undo);
    return isRtf;
}

} // namespace keyfort
