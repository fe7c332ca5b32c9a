// The page-reader service that fetch_url asks, fixed when the program is linked: the product links
// ReaderEndpoint.cpp; the tests' build of ParvaneMCP links a definition of its own that names a local stub.
#pragma once

namespace ombrel::mcp {

extern const char* const kReaderEndpoint;

}  // namespace ombrel::mcp
