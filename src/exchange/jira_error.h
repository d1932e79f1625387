#pragma once

#include "data/velmora_exception.h"

// A failed JIRA call: a fault or error answer of the server, a transport error or
// an answer the client cannot read. The message names the call and carries the
// server's own text.
class JiraError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};
