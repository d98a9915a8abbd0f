#include "platform/KeySynth.h"

#include "platform/SecretClipboard.h"
#include "platform/x11/KeyTranslation.h"
#include "platform/x11/XConnection.h"

#include <QHash>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace keyfort {

namespace {

using x11::XLock;

// How long a spare key code keeps a borrowed character after the last key was
// sent: the target reads the changed keyboard map when it handles the key, which
// may be a little after the key was sent.
constexpr auto SpareSettleTime = std::chrono::milliseconds(400);
// How long a newly mapped spare key code waits before its key is sent: some
// programs (Chromium) read the changed keyboard map only a moment after they
// are told of it, and would take a key sent at once for a key without symbol.
constexpr auto SpareMapTime = std::chrono::milliseconds(60);

bool hasXTest(Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

// Key codes mapped for the moment to characters the layout cannot type, kept
// across calls so that a text typed one character at a time reuses them. Used
// only under the connection lock.
struct SpareKeys
{
    std::vector<std::pair<KeyCode, KeySym>> borrowed;
    std::chrono::steady_clock::time_point lastUse;
};

SpareKeys& spareKeys()
{
    static SpareKeys keys;
    return keys;
}

// A typing session: the layout as it stands and the free key codes. Lives
// under the connection lock.
class Typist
{
public:
    explicit Typist(Display* display) : m_display(display)
    {
        m_ok = hasXTest(display);
        if (!m_ok)
            return;
        XDisplayKeycodes(display, &m_minKeycode, &m_maxKeycode);
        m_xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
            m_group = state.group;
            m_lockedMods = state.locked_mods;
        }
    }
    ~Typist()
    {
        if (m_xkb)
            XkbFreeKeyboard(m_xkb, 0, True);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    bool ok() const { return m_ok; }

    void key(KeyCode code, bool press)
    {
        XTestFakeKeyEvent(m_display, code, press ? True : False, CurrentTime);
    }

    KeyCode keycodeFor(KeySym sym) { return sym ? XKeysymToKeycode(m_display, sym) : 0; }

    bool sendKey(int virtualKey, KeyModifiers modifiers)
    {
        const KeySym sym = x11::KeysymFromVirtualKey(static_cast<std::uint32_t>(virtualKey));
        KeyCode code = keycodeFor(sym);
        if (!code)
            code = borrowSpare(sym);
        if (!code)
            return false;
        const KeyCode ctrl = keycodeFor(XK_Control_L), shift = keycodeFor(XK_Shift_L),
                      alt = keycodeFor(XK_Alt_L);
        if (modifiers & KeyModifier::Ctrl)
            key(ctrl, true);
        if (modifiers & KeyModifier::Shift)
            key(shift, true);
        if (modifiers & KeyModifier::Alt)
            key(alt, true);
        key(code, true);
        key(code, false);
        if (modifiers & KeyModifier::Alt)
            key(alt, false);
        if (modifiers & KeyModifier::Shift)
            key(shift, false);
        if (modifiers & KeyModifier::Ctrl)
            key(ctrl, false);
        XSync(m_display, False);
        return true;
    }

    bool sendChar(char32_t character)
    {
        const KeySym sym = x11::KeysymFromUnicode(character);
        if (!sym)
            return false;
        const auto [code, shifted] = layoutKey(character);
        if (code) {
            const KeyCode shift = keycodeFor(XK_Shift_L);
            if (shifted)
                key(shift, true);
            key(code, true);
            key(code, false);
            if (shifted)
                key(shift, false);
        } else {
            const KeyCode spare = borrowSpare(sym);
            if (!spare)
                return false;
            key(spare, true);
            key(spare, false);
        }
        XSync(m_display, False);
        return true;
    }

    // Maps a spare key code to a character the layout has no key for, ahead
    // of its SendChar.
    bool prepareChar(char32_t character)
    {
        const KeySym sym = x11::KeysymFromUnicode(character);
        if (!sym)
            return false;
        return layoutKey(character).code != 0 || borrowSpare(sym) != 0;
    }

private:
    struct LayoutKey
    {
        KeyCode code = 0;
        bool shifted = false;
    };

    // The key of the active layout and group that types the character alone or
    // with Shift, under the locked modifiers (Caps Lock, Num Lock) as they are.
    LayoutKey layoutKey(char32_t character)
    {
        if (!m_xkb)
            return {};
        if (m_layout.isEmpty())
            buildLayout();
        return m_layout.value(character);
    }

    void buildLayout()
    {
        for (const unsigned extra : {0u, static_cast<unsigned>(ShiftMask)}) {
            const unsigned state = XkbBuildCoreState(m_lockedMods | extra, m_group);
            for (int code = m_minKeycode; code <= m_maxKeycode; ++code) {
                unsigned modsUsed = 0;
                KeySym sym = NoSymbol;
                if (!XkbTranslateKeyCode(m_xkb, static_cast<KeyCode>(code), state, &modsUsed, &sym) || !sym)
                    continue;
                const char32_t c = x11::UnicodeFromKeysym(sym);
                if (c && !m_layout.contains(c))
                    m_layout.insert(c, LayoutKey{static_cast<KeyCode>(code), extra != 0});
            }
        }
    }

    // The first symbol a key code holds now.
    KeySym currentSymbol(KeyCode code)
    {
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(m_display, code, 1, &perCode);
        if (!map)
            return NoSymbol;
        const KeySym sym = perCode > 0 ? map[0] : NoSymbol;
        XFree(map);
        return sym;
    }

    // A key code without any symbol, mapped to the symbol until the spare keys
    // are released.
    KeyCode borrowSpare(KeySym sym)
    {
        SpareKeys& spares = spareKeys();
        for (auto it = spares.borrowed.begin(); it != spares.borrowed.end(); ++it) {
            if (it->second != sym)
                continue;
            // A new layout loaded since replaces every mapping of ours.
            if (currentSymbol(it->first) == sym) {
                spares.lastUse = std::chrono::steady_clock::now();
                return it->first;
            }
            spares.borrowed.erase(it);
            break;
        }
        if (!m_sparesFound) {
            findSpares();
            m_sparesFound = true;
        }
        if (m_spares.empty()) {
            if (spares.borrowed.empty())
                return 0;
            // All spares hold other characters: let the target catch up with
            // the keys sent so far before the oldest one is mapped anew.
            settle();
            m_spares.push_back(spares.borrowed.front().first);
            spares.borrowed.erase(spares.borrowed.begin());
        }
        const KeyCode code = m_spares.back();
        m_spares.pop_back();
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(m_display, code, 2, syms, 1);
        XSync(m_display, False);
        std::this_thread::sleep_for(SpareMapTime);
        spares.borrowed.emplace_back(code, sym);
        spares.lastUse = std::chrono::steady_clock::now();
        return code;
    }

    void findSpares()
    {
        int perCode = 0;
        const int count = m_maxKeycode - m_minKeycode + 1;
        KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(m_minKeycode), count, &perCode);
        if (!map)
            return;
        for (int i = 0; i < count; ++i) {
            bool empty = true;
            for (int j = 0; j < perCode && empty; ++j)
                empty = map[i * perCode + j] == NoSymbol;
            if (empty)
                m_spares.push_back(static_cast<KeyCode>(m_minKeycode + i));
        }
        XFree(map);
        // Taken from the back: the highest codes first, where keyboards seldom have keys.
    }

    void settle()
    {
        XSync(m_display, False);
        const auto until = spareKeys().lastUse + SpareSettleTime;
        if (until > std::chrono::steady_clock::now())
            std::this_thread::sleep_until(until);
    }

public:
    // Gives the borrowed key codes back their empty mapping, once the target
    // has had time to handle the keys sent through them.
    void releaseSpares()
    {
        SpareKeys& spares = spareKeys();
        if (spares.borrowed.empty())
            return;
        settle();
        KeySym none[1] = {NoSymbol};
        for (const auto& [code, sym] : spares.borrowed)
            if (currentSymbol(code) == sym)
                XChangeKeyboardMapping(m_display, code, 1, none, 1);
        XSync(m_display, False);
        spares.borrowed.clear();
    }

private:
    Display* m_display;
    bool m_ok = false;
    int m_minKeycode = 8;
    int m_maxKeycode = 255;
    XkbDescPtr m_xkb = nullptr;
    unsigned m_group = 0;
    unsigned m_lockedMods = 0;
    QHash<char32_t, LayoutKey> m_layout;
    std::vector<KeyCode> m_spares; // free key codes, found once per session
    bool m_sparesFound = false;
};

template <typename Work> bool withTypist(Work work)
{
    const XLock x;
    if (!x)
        return false;
    Typist typist(x.display());
    return typist.ok() && work(typist);
}

bool typeCodePoints(const std::u32string& text)
{
    return withTypist([&text](Typist& typist) {
        bool all = true;
        for (const char32_t c : text)
            all = typist.sendChar(c == U'\n' ? U'\r' : c) && all;
        typist.releaseSpares();
        return all;
    });
}

} // namespace

bool SendKey(int virtualKey, KeyModifiers modifiers, bool /*extended*/)
{
    return withTypist([&](Typist& typist) { return typist.sendKey(virtualKey, modifiers); });
}

bool SendChar(char32_t character)
{
    return withTypist([character](Typist& typist) { return typist.sendChar(character); });
}

bool TypeText(QStringView text)
{
    std::u32string codePoints;
    codePoints.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t c : text.toUcs4())
        codePoints.push_back(c);
    const bool ok = typeCodePoints(codePoints);
    SecureWipe(codePoints.data(), codePoints.size() * sizeof(char32_t));
    return ok;
}

bool TypeText(const SecureBytes& utf8)
{
    // Decoded by hand so that no unwiped copy of the secret stays behind.
    std::u32string codePoints;
    codePoints.reserve(static_cast<std::size_t>(utf8.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.constData());
    const auto* end = p + utf8.size();
    while (p < end) {
        char32_t c = *p++;
        int more = 0;
        if (c >= 0xf8) {
            c = 0xfffd;
        } else if (c >= 0xf0) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xe0) {
            c &= 0x0f;
            more = 2;
        } else if (c >= 0xc0) {
            c &= 0x1f;
            more = 1;
        } else if (c >= 0x80) {
            c = 0xfffd;
        }
        for (; more > 0 && p < end && (*p & 0xc0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3f);
        codePoints.push_back(more > 0 ? char32_t(0xfffd) : c);
    }
    const bool ok = typeCodePoints(codePoints);
    SecureWipe(codePoints.data(), codePoints.size() * sizeof(char32_t));
    return ok;
}

bool PrepareChar(char32_t character)
{
    return withTypist([character](Typist& typist) { return typist.prepareChar(character); });
}

void ReleaseSpareKeys()
{
    withTypist([](Typist& typist) {
        typist.releaseSpares();
        return true;
    });
}

bool ClearTargetField()
{
    return withTypist([](Typist& typist) {
        for (int i = 0; i < 60; ++i)
            if (!typist.sendKey(vk::Delete, {}))
                return false;
        for (int i = 0; i < 60; ++i)
            if (!typist.sendKey(vk::Back, {}))
                return false;
        return true;
    });
}

bool PasteText(const SecureBytes& utf8)
{
    return PutSecretOnClipboard(utf8) && SendKey(vk::V, KeyModifier::Ctrl);
}

} // namespace keyfort
