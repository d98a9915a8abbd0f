#include "platform/x11/KeyTranslation.h"

#include <X11/keysym.h>
#include <utility>
#include <xkbcommon/xkbcommon.h>

namespace keyfort::x11 {

namespace {

// Keys whose virtual-key number does not follow from their character.
constexpr std::pair<std::uint32_t, unsigned long> SpecialKeys[] = {
    {8, XK_BackSpace},
    {9, XK_Tab},
    {13, XK_Return},
    {19, XK_Pause},
    {20, XK_Caps_Lock},
    {27, XK_Escape},
    {32, XK_space},
    {33, XK_Prior},
    {34, XK_Next},
    {35, XK_End},
    {36, XK_Home},
    {37, XK_Left},
    {38, XK_Up},
    {39, XK_Right},
    {40, XK_Down},
    {44, XK_Print},
    {45, XK_Insert},
    {46, XK_Delete},
    {91, XK_Super_L},
    {92, XK_Super_R},
    {93, XK_Menu},
    {106, XK_KP_Multiply},
    {107, XK_KP_Add},
    {109, XK_KP_Subtract},
    {110, XK_KP_Decimal},
    {111, XK_KP_Divide},
    {144, XK_Num_Lock},
    {145, XK_Scroll_Lock},
    {160, XK_Shift_L},
    {161, XK_Shift_R},
    {162, XK_Control_L},
    {163, XK_Control_R},
    {164, XK_Alt_L},
    {165, XK_Alt_R},
    {165, XK_ISO_Level3_Shift},
    {13, XK_KP_Enter},
    {9, XK_ISO_Left_Tab},
    {46, XK_KP_Delete},
    {33, XK_KP_Prior},
    {34, XK_KP_Next},
    {35, XK_KP_End},
    {36, XK_KP_Home},
    {37, XK_KP_Left},
    {38, XK_KP_Up},
    {39, XK_KP_Right},
    {40, XK_KP_Down},
    {45, XK_KP_Insert},
};

// Punctuation keys of the US layout (the OEM virtual keys).
constexpr std::pair<std::uint32_t, unsigned long> OemKeys[] = {
    {186, XK_semicolon}, {187, XK_equal},        {188, XK_comma},      {189, XK_minus},
    {190, XK_period},    {191, XK_slash},        {192, XK_grave},      {219, XK_bracketleft},
    {220, XK_backslash}, {221, XK_bracketright}, {222, XK_apostrophe},
};

} // namespace

std::uint32_t UnicodeFromKeysym(unsigned long keysym)
{
    return keysym ? xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)) : 0;
}

unsigned long KeysymFromUnicode(std::uint32_t character)
{
    if (character == 8)
        return XK_BackSpace;
    if (character == 9)
        return XK_Tab;
    if (character == 10 || character == 13)
        return XK_Return;
    if (character == 27)
        return XK_Escape;
    if (character < 0x20 || (character >= 0x7f && character < 0xa0) || character > 0x10ffff)
        return 0;
    return xkb_utf32_to_keysym(character);
}

std::uint32_t VirtualKeyFromKeysym(unsigned long keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<std::uint32_t>(keysym - XK_a + 'A');
    if ((keysym >= XK_A && keysym <= XK_Z) || (keysym >= XK_0 && keysym <= XK_9))
        return static_cast<std::uint32_t>(keysym);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<std::uint32_t>(96 + keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<std::uint32_t>(112 + keysym - XK_F1);
    for (const auto& [vk, sym] : SpecialKeys)
        if (sym == keysym)
            return vk;
    for (const auto& [vk, sym] : OemKeys)
        if (sym == keysym)
            return vk;
    return 0;
}

unsigned long KeysymFromVirtualKey(std::uint32_t virtualKey)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return XK_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9')
        return virtualKey;
    if (virtualKey >= 96 && virtualKey <= 105)
        return XK_KP_0 + (virtualKey - 96);
    if (virtualKey >= 112 && virtualKey <= 135)
        return XK_F1 + (virtualKey - 112);
    if (virtualKey == 16)
        return XK_Shift_L;
    if (virtualKey == 17)
        return XK_Control_L;
    if (virtualKey == 18)
        return XK_Alt_L;
    for (const auto& [vk, sym] : SpecialKeys)
        if (vk == virtualKey)
            return sym;
    for (const auto& [vk, sym] : OemKeys)
        if (vk == virtualKey)
            return sym;
    return 0;
}

} // namespace keyfort::x11
