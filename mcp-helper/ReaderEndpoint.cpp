/*
 * Defines the reader endpoint as the address URLFetcher already holds.
 */
#include "mcp-helper/ReaderEndpoint.h"

#include "core/sys/URLFetcher.h"

namespace ombrel::mcp {

const char* const kReaderEndpoint = URLFetcher::kReaderEndpoint;

}  // namespace ombrel::mcp
