// A streaming client of the LLM messages API. One call is one request, started at once whether or not anyone
// listens; the caller owns the returned stream (deleting it cancels the request).
#pragma once

#include "app/agent/LlmStream.h"
#include "app/agent/LlmTypes.h"

namespace ombrel {

class LlmClient {
public:
    virtual ~LlmClient() = default;
    virtual LlmStream* stream(const LlmRequest& request) = 0;
};

}  // namespace ombrel
