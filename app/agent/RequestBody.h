// The JSON body of one streamed messages-API request.
#pragma once

#include "app/agent/LlmTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ombrel {

struct RequestBody {
    std::optional<QByteArray> bytes;  // compact JSON; none when the body could not be built
    QString error;                    // then the JSON parser's description of the faulty input or schema
};

// Pure. A message with exactly one text block sends its content as a string, any other as an array of
// blocks; "system" only when non-empty, "tools" only when there are some. Tool inputs and schemas are embedded
// as parsed JSON, so each must be an object or an array, or the whole body fails.
RequestBody encodeRequestBody(const LlmRequest& request);

}  // namespace ombrel
