// Compiled scripts as the engine's bytecode: compiled once in one context,
// run in any other context (of any runtime). Bytecode holds the code only,
// never a value of the context it was compiled in.
#pragma once

#include <string>
#include <string_view>

#include "protocols/script_engine.hpp"

namespace corvane_client::protocols::script_engine {

// Compiles `code` as Context::eval would (one strict global script).
EngineResult<std::string> compile_script(Context& context, std::string_view code, const char* filename);
// Runs bytecode made by compile_script in `context`, as Context::eval runs text.
EngineResult<Value> eval_compiled(Context& context, std::string_view bytecode);
// The two halves of eval_compiled: the bytecode read into a function of
// `context` (nothing runs), and that function run, once.
EngineResult<Value> read_compiled(Context& context, std::string_view bytecode);
EngineResult<Value> eval_read(Context& context, Value function);

}  // namespace corvane_client::protocols::script_engine
