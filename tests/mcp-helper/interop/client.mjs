// Drives ParvaneMCP with the official MCP TypeScript SDK client and prints what it saw as one JSON object.
// Usage: node client.mjs '{"command": "...", "args": [...], "readUri": "...", "toolCalls": [{"name": "...", "arguments": {...}}]}'
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const { command, args, readUri, toolCalls } = JSON.parse(process.argv[2]);
const transport = new StdioClientTransport({
  command,
  args,
  env: { HOME: process.env.HOME, PATH: process.env.PATH },
  stderr: 'pipe',
});
let stderr = '';
transport.stderr.on('data', (chunk) => { stderr += chunk; });
// The client hands the negotiated version to transports that want it; stdio does not, so we listen.
let protocolVersion = null;
transport.setProtocolVersion = (version) => { protocolVersion = version; };

const client = new Client({ name: 'parvane-interop', version: '1.0.0' });
const errors = [];
client.onerror = (error) => { errors.push(String(error)); };
await client.connect(transport);
const child = transport._process;
const exited = new Promise((resolve) => {
  child.once('exit', (code, signal) => resolve({ code, signal, at: performance.now() }));
});

const resources = [];
let pages = 0;
let cursor;
do {
  const page = await client.listResources(cursor === undefined ? undefined : { cursor });
  pages += 1;
  resources.push(...page.resources);
  cursor = page.nextCursor;
} while (cursor !== undefined);

let readText = null;
if (readUri) {
  const read = await client.readResource({ uri: readUri });
  readText = read.contents[0].text;
}

// With tool calls asked for: the catalogue as the SDK parsed it, then each call's result. An argument written
// {"pathOf": k} is the first note path the k-th call's reply listed ("## <path>"), as an agent chains a search into
// the tools that take a note.
let tools = null;
const toolResults = [];
const firstListedPath = (result) => /^## (.+?)(?: \(filename match\))?$/m.exec(result.content[0].text)?.[1] ?? null;
if (toolCalls) {
  tools = (await client.listTools()).tools;
  const chained = (value) => (value !== null && typeof value === 'object' && 'pathOf' in value
    ? firstListedPath(toolResults[value.pathOf]) : value);
  for (const call of toolCalls) {
    const args = call.arguments === undefined ? undefined
      : Object.fromEntries(Object.entries(call.arguments).map(([key, value]) => [key, chained(value)]));
    toolResults.push(await client.callTool({ ...call, arguments: args }));
  }
}

const closingAt = performance.now();
await client.close();
const exit = await exited;

console.log(JSON.stringify({
  protocolVersion,
  serverInfo: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  resourceCount: resources.length,
  distinctUris: new Set(resources.map((r) => r.uri)).size,
  first: resources[0] ?? null,
  last: resources[resources.length - 1] ?? null,
  pages,
  readText,
  tools,
  toolResults,
  exitCode: exit.code,
  exitSignal: exit.signal,
  exitMs: exit.at - closingAt,
  errors,
  stderr,
}));
