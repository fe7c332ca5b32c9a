// The page-reader service that fetch_url asks, fixed when the program is linked: the product links
// ReaderEndpoint.cpp as it is; a test build compiles it with OMBREL_TEST_READER_ENDPOINT set to a local stub.
#pragma once

namespace ombrel::mcp {

extern const char* const kReaderEndpoint;

}  // namespace ombrel::mcp
