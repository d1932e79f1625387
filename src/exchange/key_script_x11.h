#pragma once

#include <QString>

// Types a keystroke script (KeyScript) into an X11 window through the XTest
// extension, as if the user typed it: activates the window, turns Caps Lock off
// for the typing and back on afterwards, switches to the Russian layout (the
// keyboard's second group, e.g. "setxkbmap -layout us,ru") for Cyrillic letters
// and back to Latin. Typing stops with an error as soon as the window loses the
// input focus, so keys never land in another program.
class KeyScriptX11
{
public:
    static void SendKeystrokes(const QString &script, unsigned long window, bool wait);
};
