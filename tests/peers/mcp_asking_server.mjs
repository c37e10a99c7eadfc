// An MCP server built on the reference SDK whose tool "ask" sends requests of its own to the
// client while the call is in flight (sampling, elicitation, roots and a ping), the way real
// servers do, and reports how each was answered.
//
//   node mcp_asking_server.mjs stdio   speaks over standard input and output
//   node mcp_asking_server.mjs http    streamable HTTP on 127.0.0.1 with a free port; prints
//                                      "PORT <n>" and ends when standard input closes
import http from "node:http";
import { randomUUID } from "node:crypto";
import { McpServer } from "./node_modules/@modelcontextprotocol/sdk/dist/esm/server/mcp.js";
import { StdioServerTransport } from "./node_modules/@modelcontextprotocol/sdk/dist/esm/server/stdio.js";
import { StreamableHTTPServerTransport } from "./node_modules/@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js";
import {
  CreateMessageResultSchema,
  ElicitResultSchema,
  EmptyResultSchema,
  ListRootsResultSchema,
} from "./node_modules/@modelcontextprotocol/sdk/dist/esm/types.js";

function makeServer() {
  const server = new McpServer({ name: "asking", version: "1.0.0" });
  server.registerTool("ask", { description: "Asks the client back during the call" }, async (...handlerArgs) => {
    // Without an input schema the SDK passes only its request context.
    const extra = handlerArgs[handlerArgs.length - 1];
    const asks = [
      ["sampling", { method: "sampling/createMessage", params: { messages: [], maxTokens: 1 } }, CreateMessageResultSchema],
      ["elicitation", { method: "elicitation/create", params: { message: "?", requestedSchema: { type: "object", properties: {} } } }, ElicitResultSchema],
      ["roots", { method: "roots/list", params: {} }, ListRootsResultSchema],
      ["ping", { method: "ping" }, EmptyResultSchema],
    ];
    const seen = {};
    for (const [name, request, schema] of asks) {
      try {
        await extra.sendRequest(request, schema, { timeout: 10000 });
        seen[name] = "ok";
      } catch (e) {
        seen[name] = e.code !== undefined ? e.code : String(e.message);
      }
    }
    return { content: [{ type: "text", text: JSON.stringify(seen) }] };
  });
  return server;
}

if (process.argv[2] === "http") {
  const sessions = new Map();
  const httpServer = http.createServer(async (req, res) => {
    const id = req.headers["mcp-session-id"];
    let transport = id ? sessions.get(id) : undefined;
    if (!transport) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (sid) => sessions.set(sid, transport),
      });
      await makeServer().connect(transport);
    }
    await transport.handleRequest(req, res);
  });
  httpServer.listen(0, "127.0.0.1", () => console.log(`PORT ${httpServer.address().port}`));
  process.stdin.on("end", () => process.exit(0));
  process.stdin.resume();
} else {
  await makeServer().connect(new StdioServerTransport());
}
