#include "mcp-helper/ReaderEndpoint.h"

#include "core/sys/URLFetcher.h"

namespace ombrel::mcp {

#ifdef OMBREL_TEST_READER_ENDPOINT
const char* const kReaderEndpoint = OMBREL_TEST_READER_ENDPOINT;
#else
const char* const kReaderEndpoint = URLFetcher::kReaderEndpoint;
#endif

}  // namespace ombrel::mcp
