// fetch_url's page reader in the tests' build of ParvaneMCP: the stub on 127.0.0.1 that the fetch_url tests
// run.
#include "mcp-helper/ReaderEndpoint.h"

namespace ombrel::mcp {

const char* const kReaderEndpoint = OMBREL_TEST_READER_ENDPOINT;

}  // namespace ombrel::mcp
