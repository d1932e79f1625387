#pragma once

#include "data/du.h"
#include "data/velmora_exception.h"

#include <exception>

// Runs a user action of a window; its errors are shown, never thrown through the
// event loop, and a silent abort ends it quietly.
template <typename F> void GuardedAction(F &&action)
{
    try {
        action();
    } catch (const SilentAbort &) {
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    } catch (const std::exception &e) {
        TDU::ShowMessageBox(QString::fromUtf8(e.what()), nullptr, UserInteraction::Critical);
    }
}
