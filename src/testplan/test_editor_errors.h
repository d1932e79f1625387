#pragma once

#include "data/du.h"
#include "data/velmora_exception.h"

#include <exception>

// How the plan editors report a failed action: the program's or the driver's text
// in an error box; a silent abort says nothing.
inline void ReportPlanError(const std::exception &e)
{
    if (dynamic_cast<const SilentAbort *>(&e))
        return;
    const auto *v = dynamic_cast<const VelmoraError *>(&e);
    TDU::ShowMessageBox(v ? v->message() : QString::fromLocal8Bit(e.what()), nullptr, UserInteraction::Critical);
}
