#include "protocols/script_engine.hpp"
#include "protocols/script_bytecode.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sanitizer/asan_interface.h>

extern "C" {
#include <quickjs.h>
}

namespace corvane_client::protocols::script_engine {

static_assert(sizeof(JSValue) == sizeof(Value::Raw), "engine value layout");
static_assert(JS_TAG_UNDEFINED == 3, "engine undefined tag");

namespace {

constexpr std::string_view kOutOfMemory = "out of memory";

Value::Raw to_raw(JSValue v) {
    Value::Raw r;
    std::memcpy(static_cast<void*>(&r), &v, sizeof v);
    return r;
}

JSValue to_js(const Value::Raw& r) {
    JSValue v;
    std::memcpy(&v, &r, sizeof v);
    return v;
}

}  // namespace

namespace {

// The heap of one runtime. A runtime is made, used and freed on one
// thread, and each run has a new one: small blocks come from chunks of
// this heap and go back to a list of their size when freed, and the
// chunks go all at once with the runtime, which saves the C library's
// allocator most of the work of making and freeing a whole context each
// run. The engine counts the blocks against the memory limit as it does
// the C library's; and since a freed block serves only blocks of its size,
// the chunks together stay within the limit as well. The larger blocks are
// linked in a list of their own, so that the heap can go whole, blocks the
// engine did not free included.
class RuntimeHeap {
public:
    RuntimeHeap() = default;
    RuntimeHeap(const RuntimeHeap&) = delete;
    RuntimeHeap& operator=(const RuntimeHeap&) = delete;
    ~RuntimeHeap() {
        for (void* chunk : chunks_) {
            show(chunk, kChunk);
            std::free(chunk);
        }
        for (Links* large = large_.next; large != &large_;) {
            Links* next = large->next;
            show(large, kLargeHeader);
            std::free(large);
            large = next;
        }
    }

    static const JSMallocFunctions functions;

private:
    // Each block has a header of kHeader bytes holding its usable size;
    // blocks of more than kSmallest are the C library's.
    static constexpr std::size_t kStep = 16;
    static constexpr std::size_t kHeader = 16;
    static constexpr std::size_t kSmallest = 1024;
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kLarge = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    // A larger block's links in the list of them, ahead of its header.
    struct Links {
        Links* prev;
        Links* next;
    };
    static constexpr std::size_t kLargeHeader = kHeader + sizeof(Links);
    static Links* links(void* block) {
        return reinterpret_cast<Links*>(static_cast<char*>(block) - kLargeHeader);
    }
    void link(Links* large) {
        large->prev = &large_;
        large->next = large_.next;
        large_.next->prev = large;
        large_.next = large;
    }
    static void unlink(Links* large) {
        large->prev->next = large->next;
        large->next->prev = large->prev;
    }

    // In a sanitizer build no block of the engine's may touch the headers,
    // the free blocks or the unused end of a chunk: AddressSanitizer then
    // sees the engine's stray reads and writes in this heap as it does in
    // the C library's blocks. Elsewhere these do nothing.
    static void hide(const void* at, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(at, bytes); }
    static void show(const void* at, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(at, bytes); }

    static std::size_t header(const void* block) {
        const char* at = static_cast<const char*>(block) - kHeader;
        std::size_t value = 0;
        show(at, sizeof value);
        std::memcpy(&value, at, sizeof value);
        hide(at, kHeader);
        return value;
    }
    // `raw` is the start of the block's header.
    static void set_header(char* raw, std::size_t value) {
        show(raw, sizeof value);
        std::memcpy(raw, &value, sizeof value);
        hide(raw, kHeader);
    }
    static std::size_t usable(const void* block) { return header(block) & ~kLarge; }

    void* take(std::size_t size, std::size_t limit) {
        if (size > kSmallest) {
            if (size > kLarge - kLargeHeader) return nullptr;
            auto* raw = static_cast<char*>(std::malloc(size + kLargeHeader));
            if (!raw) return nullptr;
            link(reinterpret_cast<Links*>(raw));
            char* block = raw + kLargeHeader;
            set_header(block - kHeader, size | kLarge);
            return block;
        }
        // At least one step: a free block holds the link to the next one.
        const std::size_t rounded = std::max(kStep, (size + kStep - 1) / kStep * kStep);
        void*& list = free_[rounded / kStep];
        if (list) {
            void* block = list;
            show(block, rounded);
            list = *static_cast<void**>(block);
            return block;
        }
        if (static_cast<std::size_t>(end_ - next_) < rounded + kHeader) {
            if (chunks_.size() >= limit / kChunk) return nullptr;
            auto* chunk = static_cast<char*>(std::malloc(kChunk));
            if (!chunk) return nullptr;
            try {
                chunks_.push_back(chunk);
            } catch (...) {
                std::free(chunk);
                return nullptr;
            }
            hide(chunk, kChunk);
            next_ = chunk;
            end_ = chunk + kChunk;
        }
        // Chunks past the limit (taken while the engine made a built-in on
        // first use, which it does with the limit lifted) serve no new
        // blocks: what is left of them stays out of the scripts' reach.
        if (chunks_.size() > limit / kChunk) return nullptr;
        set_header(next_, rounded);
        void* block = next_ + kHeader;
        show(block, rounded);
        next_ += rounded + kHeader;
        return block;
    }

    void give_back(void* block) {
        const std::size_t size = header(block);
        if (size & kLarge) {
            unlink(links(block));
            show(static_cast<char*>(block) - kHeader, kHeader);
            std::free(links(block));
            return;
        }
        void*& list = free_[size / kStep];
        *static_cast<void**>(block) = list;
        list = block;
        hide(block, size);
    }

    static RuntimeHeap& of(JSMallocState* s) { return *static_cast<RuntimeHeap*>(s->opaque); }

    static void* allocate(JSMallocState* s, std::size_t size) {
        if (s->malloc_size + size > s->malloc_limit) return nullptr;
        void* block = of(s).take(size, s->malloc_limit);
        if (!block) return nullptr;
        s->malloc_count++;
        s->malloc_size += usable(block) + kHeader;
        return block;
    }
    static void release(JSMallocState* s, void* block) {
        if (!block) return;
        s->malloc_count--;
        s->malloc_size -= usable(block) + kHeader;
        of(s).give_back(block);
    }
    // As the C library's realloc, counted the same way: only the growth
    // counts against the limit.
    static void* reallocate(JSMallocState* s, void* block, std::size_t size) {
        if (!block) return size == 0 ? nullptr : allocate(s, size);
        if (size == 0) {
            release(s, block);
            return nullptr;
        }
        const std::size_t old_size = usable(block);
        const bool large = header(block) & kLarge;
        if (size > old_size && s->malloc_size + size - old_size > s->malloc_limit) return nullptr;
        if (!large && size <= old_size) return block;
        void* moved = nullptr;
        if (large && size > kSmallest) {
            if (size > kLarge - kLargeHeader) return nullptr;
            // Out of the list while the C library may move it.
            Links* before = links(block);
            unlink(before);
            char* const old_header = static_cast<char*>(block) - kHeader;
            show(old_header, kHeader);
            auto* raw = static_cast<char*>(std::realloc(before, size + kLargeHeader));
            if (!raw) {
                hide(old_header, kHeader);
                of(s).link(before);
                return nullptr;
            }
            of(s).link(reinterpret_cast<Links*>(raw));
            moved = raw + kLargeHeader;
            set_header(static_cast<char*>(moved) - kHeader, size | kLarge);
        } else {
            moved = of(s).take(size, s->malloc_limit);
            if (!moved) return nullptr;
            std::memcpy(moved, block, std::min(old_size, size));
            of(s).give_back(block);
        }
        s->malloc_size = s->malloc_size - old_size + usable(moved);
        return moved;
    }
    static std::size_t usable_size(const void* block) { return usable(block); }

    std::vector<void*> chunks_;
    Links large_ = {&large_, &large_};
    char* next_ = nullptr;
    char* end_ = nullptr;
    void* free_[kSmallest / kStep + 1] = {};
};

const JSMallocFunctions RuntimeHeap::functions = {&RuntimeHeap::allocate, &RuntimeHeap::release,
                                                   &RuntimeHeap::reallocate, &RuntimeHeap::usable_size};

}  // namespace

struct Runtime::Impl {
    // Declared first: it goes after the runtime that lives in it.
    RuntimeHeap heap;
    JSRuntime* rt = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool has_deadline = false;
    bool watched = false;  // registered with the watchdog
};

namespace {

// One watchdog thread for the whole process. It sleeps until the earliest
// deadline of the runtimes that set one and then makes every poll of that
// runtime's engine ask the interrupt handler, so that a built-in whose
// single call takes long stops at its caller's next poll rather than after
// the thousands of calls between two regular asks. It holds nothing of a
// script: only the runtimes' deadlines, each dropped before its runtime goes.
class Watchdog {
public:
    static Watchdog& instance() {
        // Never destroyed: its thread may still wait when the process ends.
        static Watchdog* watchdog = new Watchdog();
        return *watchdog;
    }

    void watch(Runtime::Impl* runtime, std::chrono::steady_clock::time_point at) {
        std::lock_guard lock(mutex_);
        JS_SetInterruptPending(runtime->rt, false);
        bool found = false;
        for (auto& e : entries_) {
            if (e.runtime != runtime) continue;
            e.deadline = at;
            e.fired = false;
            found = true;
        }
        if (!found) entries_.push_back(Entry{runtime, at, false});
        runtime->watched = true;
        if (!started_) {
            started_ = true;
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                // Without the thread the engine still asks the handler regularly.
                started_ = false;
            }
        }
        if (at < wake_at_) wake_.notify_one();
    }

    void forget(Runtime::Impl* runtime) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) { return e.runtime == runtime; });
        runtime->watched = false;
    }

private:
    struct Entry {
        Runtime::Impl* runtime;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    Watchdog() = default;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto next = std::chrono::steady_clock::time_point::max();
            for (auto& e : entries_) {
                if (e.fired) continue;
                if (e.deadline <= now) {
                    JS_SetInterruptPending(e.runtime->rt, true);
                    e.fired = true;
                } else {
                    next = std::min(next, e.deadline);
                }
            }
            wake_at_ = next;
            if (next == std::chrono::steady_clock::time_point::max()) wake_.wait(lock);
            else wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> entries_;
    std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::time_point::max();
    bool started_ = false;
};

}  // namespace

struct Context::Impl {
    JSContext* ctx = nullptr;
    Context* owner = nullptr;
    std::vector<NativeFunction> functions;  // index = the function's magic
};

// The bridge between the engine's C values and the wrapper's types.
struct EngineAccess {
    static JSValueConst js(const Value& v) { return to_js(v.raw_); }
    static JSContext* ctx(const Context& c) { return c.impl_->ctx; }
    static std::string exception_text(Context& c) { return c.take_exception_text(); }
    // Takes ownership of `v`.
    static Value wrap(Context* c, JSValue v) { return Value(c, to_raw(v)); }
    // Gives up ownership; the caller now holds the reference.
    static JSValue release(Value& v) {
        JSValue out = to_js(v.raw_);
        v.ctx_ = nullptr;
        v.raw_ = Value::Raw{};
        return out;
    }
    static JSValueConst arg(const NativeCall& call, std::size_t i) {
        if (i >= call.argc_) return JS_UNDEFINED;
        JSValue out;
        std::memcpy(&out, reinterpret_cast<const unsigned char*>(call.argv_) + i * sizeof(JSValue), sizeof out);
        return out;
    }

    static JSValue trampoline(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic);
    static JSValue finish(JSContext* ctx, NativeResult r);
};

namespace {

JsType type_of(JSContext* ctx, JSValueConst v) {
    switch (JS_VALUE_GET_TAG(v)) {
        case JS_TAG_UNINITIALIZED: return JsType::Uninitialized;
        case JS_TAG_UNDEFINED: return JsType::Undefined;
        case JS_TAG_NULL: return JsType::Null;
        case JS_TAG_BOOL: return JsType::Bool;
        case JS_TAG_INT: return JsType::Int;
        case JS_TAG_FLOAT64: return JsType::Float;
        case JS_TAG_STRING: return JsType::String;
        case JS_TAG_SYMBOL: return JsType::Symbol;
        case JS_TAG_BIG_INT: return JsType::BigInt;
        case JS_TAG_MODULE: return JsType::Module;
        case JS_TAG_OBJECT: break;
        default: return JsType::Unknown;
    }
    int is_array = JS_IsArray(ctx, v);
    if (is_array < 0) {
        // A revoked proxy: the test threw; drop that exception.
        JS_FreeValue(ctx, JS_GetException(ctx));
    } else if (is_array) {
        return JsType::Array;
    }
    if (JS_IsFunction(ctx, v)) return JS_IsConstructor(ctx, v) ? JsType::Constructor : JsType::Function;
    if (JS_IsPromise(v)) return JsType::Promise;
    if (JS_IsError(ctx, v)) return JsType::Exception;
    if (JS_IsProxy(v)) return JsType::Proxy;
    return JsType::Object;
}

}  // namespace

std::string_view js_type_name(JsType t) {
    switch (t) {
        case JsType::Uninitialized: return "uninitialized";
        case JsType::Undefined: return "undefined";
        case JsType::Null: return "null";
        case JsType::Bool: return "bool";
        case JsType::Int: return "int";
        case JsType::Float: return "float";
        case JsType::String: return "string";
        case JsType::Symbol: return "symbol";
        case JsType::Array: return "array";
        case JsType::Constructor: return "constructor";
        case JsType::Function: return "function";
        case JsType::Promise: return "promise";
        case JsType::Exception: return "exception";
        case JsType::Proxy: return "proxy";
        case JsType::Object: return "object";
        case JsType::BigInt: return "big_int";
        case JsType::Module: return "module";
        case JsType::Unknown: break;
    }
    return "Unknown type";
}

// ---- Value -------------------------------------------------------------------

Value::Value(const Value& other) : ctx_(other.ctx_), raw_(other.raw_) {
    if (ctx_) raw_ = to_raw(JS_DupValue(EngineAccess::ctx(*ctx_), to_js(raw_)));
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value::Value(Value&& other) noexcept : ctx_(other.ctx_), raw_(other.raw_) {
    other.ctx_ = nullptr;
    other.raw_ = Raw{};
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        reset();
        ctx_ = other.ctx_;
        raw_ = other.raw_;
        other.ctx_ = nullptr;
        other.raw_ = Raw{};
    }
    return *this;
}

Value::~Value() { reset(); }

void Value::reset() noexcept {
    if (ctx_) JS_FreeValue(EngineAccess::ctx(*ctx_), to_js(raw_));
    ctx_ = nullptr;
    raw_ = Raw{};
}

JsType Value::type() const {
    JSValue v = to_js(raw_);
    if (!ctx_) return JS_VALUE_GET_TAG(v) == JS_TAG_UNDEFINED ? JsType::Undefined : JsType::Unknown;
    return type_of(EngineAccess::ctx(*ctx_), v);
}

bool Value::is_undefined() const { return JS_IsUndefined(to_js(raw_)); }
bool Value::is_string() const { return JS_IsString(to_js(raw_)); }
bool Value::is_function() const { return ctx_ && JS_IsFunction(EngineAccess::ctx(*ctx_), to_js(raw_)); }

// ---- native calls ------------------------------------------------------------

JsType NativeCall::type(std::size_t i) const {
    return type_of(EngineAccess::ctx(*ctx_), EngineAccess::arg(*this, i));
}

Value NativeCall::arg(std::size_t i) const {
    JSContext* ctx = EngineAccess::ctx(*ctx_);
    return EngineAccess::wrap(ctx_, JS_DupValue(ctx, EngineAccess::arg(*this, i)));
}

NativeCall::~NativeCall() {
    JSContext* ctx = EngineAccess::ctx(*ctx_);
    for (const char* s : texts_) JS_FreeCString(ctx, s);
}

std::optional<std::string> NativeCall::string_arg(std::size_t i) const {
    auto view = string_view_arg(i);
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::optional<std::string_view> NativeCall::string_view_arg(std::size_t i) const {
    JSValueConst v = EngineAccess::arg(*this, i);
    if (!JS_IsString(v)) return std::nullopt;
    JSContext* ctx = EngineAccess::ctx(*ctx_);
    texts_.reserve(texts_.size() + 1);  // so that the push below cannot throw
    std::size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s) return std::nullopt;
    texts_.push_back(s);
    return std::string_view(s, len);
}

JSValue EngineAccess::finish(JSContext* ctx, NativeResult r) {
    switch (r.mode_) {
        case NativeResult::Mode::Return: return release(r.value_);
        case NativeResult::Mode::TypeError: return JS_ThrowTypeError(ctx, "%s", r.message_.c_str());
        case NativeResult::Mode::Rethrow: return JS_Throw(ctx, release(r.value_));
        case NativeResult::Mode::Pending: return JS_EXCEPTION;
        case NativeResult::Mode::Stop: {
            JSValue error = JS_NewError(ctx);
            if (JS_IsException(error)) return JS_EXCEPTION;
            JSValue message = JS_NewStringLen(ctx, r.message_.data(), r.message_.size());
            if (JS_IsException(message) ||
                JS_DefinePropertyValueStr(ctx, error, "message", message, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
                JS_FreeValue(ctx, error);
                return JS_EXCEPTION;
            }
            JS_SetUncatchableError(ctx, error, true);
            return JS_Throw(ctx, error);
        }
    }
    return JS_EXCEPTION;
}

JSValue EngineAccess::trampoline(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    auto* impl = static_cast<Context::Impl*>(JS_GetContextOpaque(ctx));
    if (!impl || magic < 0 || static_cast<std::size_t>(magic) >= impl->functions.size()) {
        return JS_ThrowInternalError(ctx, "unknown native function");
    }
    // A native function may take long (its arguments can be large), so the
    // deadline is asked before each one, not only every few thousand calls.
    if (JS_PollInterrupt(ctx) < 0) return JS_EXCEPTION;
    // No C++ exception may cross the engine's C frames.
    try {
        NativeCall call(impl->owner, argc, reinterpret_cast<const Value::Raw*>(argv));
        return finish(ctx, impl->functions[static_cast<std::size_t>(magic)](call));
    } catch (const std::bad_alloc&) {
        return JS_ThrowOutOfMemory(ctx);
    } catch (const std::exception& e) {
        return JS_ThrowInternalError(ctx, "%s", e.what());
    } catch (...) {
        return JS_ThrowInternalError(ctx, "native function failed");
    }
}

// ---- Runtime -----------------------------------------------------------------

namespace {

int interrupt_handler(JSRuntime*, void* opaque) {
    const auto* impl = static_cast<const Runtime::Impl*>(opaque);
    return std::chrono::steady_clock::now() >= impl->deadline ? 1 : 0;
}

}  // namespace

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EngineResult<std::unique_ptr<Runtime>> Runtime::create() {
    auto impl = std::make_unique<Impl>();
    impl->rt = JS_NewRuntime2(&RuntimeHeap::functions, &impl->heap);
    if (!impl->rt) return unexpected(std::string(kOutOfMemory));
    return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

Runtime::~Runtime() {
    if (!impl_) return;
    if (impl_->watched) Watchdog::instance().forget(impl_.get());
    if (impl_->rt) JS_FreeRuntime(impl_->rt);
}

void Runtime::discard(std::unique_ptr<Context> context, std::unique_ptr<Runtime> runtime) {
    // The native functions' closures go first, while their context is
    // still there for anything they hold; the engine's values go with the
    // heap.
    if (context && context->impl_) {
        context->impl_->functions.clear();
        context->impl_->ctx = nullptr;
    }
    context.reset();
    if (runtime && runtime->impl_) {
        if (runtime->impl_->watched) Watchdog::instance().forget(runtime->impl_.get());
        runtime->impl_->rt = nullptr;
    }
}

void Runtime::set_memory_limit(std::size_t bytes) { JS_SetMemoryLimit(impl_->rt, bytes); }

void Runtime::set_max_stack_size(std::size_t bytes) {
    JS_UpdateStackTop(impl_->rt);
    JS_SetMaxStackSize(impl_->rt, bytes);
}

void Runtime::set_deadline(std::chrono::steady_clock::time_point deadline) {
    impl_->deadline = deadline;
    impl_->has_deadline = true;
    JS_SetInterruptHandler(impl_->rt, &interrupt_handler, impl_.get());
    Watchdog::instance().watch(impl_.get(), deadline);
}

bool Runtime::deadline_passed() const {
    return impl_->has_deadline && std::chrono::steady_clock::now() >= impl_->deadline;
}

void Runtime::clear_deadline() {
    if (impl_->watched) Watchdog::instance().forget(impl_.get());
    impl_->deadline = std::chrono::steady_clock::time_point::max();
    impl_->has_deadline = false;
    JS_SetInterruptHandler(impl_->rt, nullptr, nullptr);
    // The watchdog may have fired before it forgot the runtime.
    JS_SetInterruptPending(impl_->rt, false);
}

// ---- Context -----------------------------------------------------------------

Context::Context(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
    JS_SetContextOpaque(impl_->ctx, impl_.get());
}

EngineResult<std::unique_ptr<Context>> Context::create(Runtime& rt, Builtins builtins) {
    auto impl = std::make_unique<Impl>();
    // Both add every standard built-in (JS_NewContextLazy some of them on
    // first use); no module loader is set, and no host module (std, os) is
    // ever added.
    impl->ctx = builtins == Builtins::Upfront ? JS_NewContext(rt.impl_->rt) : JS_NewContextLazy(rt.impl_->rt);
    if (!impl->ctx) return unexpected(std::string(kOutOfMemory));
    return std::unique_ptr<Context>(new Context(std::move(impl)));
}

Context::~Context() {
    if (impl_ && impl_->ctx) {
        // An exception left pending stays with the runtime, not the context.
        JS_FreeValue(impl_->ctx, JS_GetException(impl_->ctx));
        JS_SetContextOpaque(impl_->ctx, nullptr);
        JS_FreeContext(impl_->ctx);
        // The function objects are gone with the context; only now may
        // their closures (and what they hold) go.
        impl_->functions.clear();
    }
}

std::string Context::take_exception_text() {
    JS_FreeValue(impl_->ctx, JS_GetException(impl_->ctx));
    return std::string(kExceptionText);
}

Value Context::global() { return EngineAccess::wrap(this, JS_GetGlobalObject(impl_->ctx)); }

EngineResult<Value> Context::new_object() {
    JSValue v = JS_NewObject(impl_->ctx);
    if (JS_IsException(v)) return unexpected(take_exception_text());
    return EngineAccess::wrap(this, v);
}

EngineResult<Value> Context::new_string(std::string_view utf8) {
    JSValue v = JS_NewStringLen(impl_->ctx, utf8.data(), utf8.size());
    if (JS_IsException(v)) return unexpected(take_exception_text());
    return EngineAccess::wrap(this, v);
}

Value Context::new_int(std::int32_t i) { return EngineAccess::wrap(this, JS_NewInt32(impl_->ctx, i)); }

Value Context::new_number(double d) { return EngineAccess::wrap(this, JS_NewFloat64(impl_->ctx, d)); }

Value Context::new_uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(INT32_MAX)) return new_int(static_cast<std::int32_t>(u));
    return new_number(static_cast<double>(u));
}

EngineResult<Value> Context::new_function(std::string_view name, int length, NativeFunction fn) {
    std::string cname(name);
    int magic = static_cast<int>(impl_->functions.size());
    impl_->functions.push_back(std::move(fn));
    JSCFunctionType f;
    f.generic_magic = &EngineAccess::trampoline;
    JSValue v = JS_NewCFunction2(impl_->ctx, f.generic, cname.c_str(), length, JS_CFUNC_generic_magic, magic);
    if (JS_IsException(v)) {
        impl_->functions.pop_back();
        return unexpected(take_exception_text());
    }
    return EngineAccess::wrap(this, v);
}

EngineResult<void> Context::set_property(const Value& obj, std::string_view name, Value value) {
    JSAtom atom = JS_NewAtomLen(impl_->ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return unexpected(take_exception_text());
    int rc = JS_DefinePropertyValue(impl_->ctx, EngineAccess::js(obj), atom, EngineAccess::release(value),
                                    JS_PROP_C_W_E | JS_PROP_THROW);
    JS_FreeAtom(impl_->ctx, atom);
    if (rc < 0) return unexpected(take_exception_text());
    return {};
}

EngineResult<bool> Context::delete_property(const Value& obj, std::string_view name) {
    JSAtom atom = JS_NewAtomLen(impl_->ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return unexpected(take_exception_text());
    int rc = JS_DeleteProperty(impl_->ctx, EngineAccess::js(obj), atom, 0);
    JS_FreeAtom(impl_->ctx, atom);
    if (rc < 0) return unexpected(take_exception_text());
    return rc != 0;
}

EngineResult<Value> Context::eval(std::string_view code, const char* filename) {
    // The engine's parser reads up to a terminating NUL.
    std::string text(code);
    JSValue v = JS_Eval(impl_->ctx, text.c_str(), text.size(), filename,
                        JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    if (JS_IsException(v)) return unexpected(take_exception_text());
    return EngineAccess::wrap(this, v);
}

EngineResult<Value> Context::parse_json(std::string_view text) {
    std::string buf(text);
    JSValue v = JS_ParseJSON(impl_->ctx, buf.c_str(), buf.size(), "eval_script");
    if (JS_IsException(v)) return unexpected(take_exception_text());
    return EngineAccess::wrap(this, v);
}

CallOutcome Context::call(const Value& fn) {
    CallOutcome out;
    JSValue r = JS_Call(impl_->ctx, EngineAccess::js(fn), JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r)) {
        JSValue exc = JS_GetException(impl_->ctx);
        out.threw = true;
        out.uncatchable = JS_IsUncatchableError(impl_->ctx, exc);
        out.exception = EngineAccess::wrap(this, exc);
    } else {
        out.result = EngineAccess::wrap(this, r);
    }
    return out;
}

std::optional<std::string> Context::string_value(const Value& v) {
    JSValueConst js = EngineAccess::js(v);
    if (!JS_IsString(js)) return std::nullopt;
    std::size_t len = 0;
    const char* s = JS_ToCStringLen(impl_->ctx, &len, js);
    if (!s) {
        JS_FreeValue(impl_->ctx, JS_GetException(impl_->ctx));
        return std::nullopt;
    }
    std::string out(s, len);
    JS_FreeCString(impl_->ctx, s);
    return out;
}

// ---- bytecode ----------------------------------------------------------------

EngineResult<std::string> compile_script(Context& context, std::string_view code, const char* filename) {
    JSContext* ctx = EngineAccess::ctx(context);
    std::string text(code);
    JSValue fn = JS_Eval(ctx, text.c_str(), text.size(), filename,
                         JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(fn)) return unexpected(EngineAccess::exception_text(context));
    std::size_t size = 0;
    std::uint8_t* bytes = JS_WriteObject(ctx, &size, fn, JS_WRITE_OBJ_BYTECODE);
    JS_FreeValue(ctx, fn);
    if (!bytes) return unexpected(EngineAccess::exception_text(context));
    std::string out(reinterpret_cast<const char*>(bytes), size);
    js_free(ctx, bytes);
    return out;
}

EngineResult<Value> read_compiled(Context& context, std::string_view bytecode) {
    JSContext* ctx = EngineAccess::ctx(context);
    JSValue fn = JS_ReadObject(ctx, reinterpret_cast<const std::uint8_t*>(bytecode.data()), bytecode.size(),
                               JS_READ_OBJ_BYTECODE);
    if (JS_IsException(fn)) return unexpected(EngineAccess::exception_text(context));
    return EngineAccess::wrap(&context, fn);
}

EngineResult<Value> eval_read(Context& context, Value function) {
    JSContext* ctx = EngineAccess::ctx(context);
    // JS_EvalFunction takes the function's reference.
    JSValue v = JS_EvalFunction(ctx, EngineAccess::release(function));
    if (JS_IsException(v)) return unexpected(EngineAccess::exception_text(context));
    return EngineAccess::wrap(&context, v);
}

EngineResult<Value> eval_compiled(Context& context, std::string_view bytecode) {
    auto fn = read_compiled(context, bytecode);
    if (!fn) return unexpected(std::move(fn).error());
    return eval_read(context, std::move(*fn));
}

}  // namespace corvane_client::protocols::script_engine
