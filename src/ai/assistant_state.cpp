/*
 * Handles the hand-over between the task that starts an answer stream and the code that may stop
 * it. TaskCancel carries the task's abort until ai_stream_attach replaces it with the holder of
 * the receiver. The slot's generation ties the two together: ai_stream_cancel raises it, so a
 * start that ends late is closed on attach. Switch and holder lock themselves; the slot has no
 * lock.
 */
#include "ai/assistant_state.hpp"

#include "ai/provider_config.hpp"

namespace corvane_client::ai {

CORVANE_DEFINE_VARIANT_MEMBERS(AiMessage, AiMessageVariant);

void TaskCancel::bind(std::function<void()> abort) {
    std::unique_lock lock(mutex_);
    if (!cancelled_) {
        abort_ = std::move(abort);
        return;
    }
    // Unlocked first, because an abort that calls back into this object would otherwise block on
    // the mutex.
    lock.unlock();
    if (abort) abort();
}

void TaskCancel::cancel() {
    std::function<void()> abort;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Moved out under the lock, so the abort runs at most once and outside it.
        abort = std::move(abort_);
    }
    if (abort) abort();
}

bool TaskCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::optional<providers::AiStreamReceiver> AiStreamHolder::take() {
    std::lock_guard lock(mutex_);
    auto out = std::move(receiver_);
    receiver_.reset();
    return out;
}

void AiStreamHolder::close() {
    std::lock_guard lock(mutex_);
    if (receiver_) receiver_->close();
    receiver_.reset();
}

void ai_stream_attach(AiStreamSlot& slot, std::uint64_t generation, std::shared_ptr<AiStreamHolder> holder) {
    if (generation != slot.generation) {
        if (holder) holder->close();
        return;
    }
    slot.start_task.reset();  // done: nothing left to cancel
    slot.holder = std::move(holder);
}

void ai_stream_cancel(AiStreamSlot& slot) {
    if (slot.start_task) slot.start_task->cancel();
    slot.start_task.reset();
    // A start begun under generation 4 now meets 5 in ai_stream_attach and its holder is closed.
    slot.generation += 1;
    if (slot.holder) slot.holder->close();
    slot.holder.reset();
}

AiAssistantState make_assistant_state(std::vector<AiProviderConfig> providers) {
    AiAssistantState s;
    s.providers = std::move(providers);
    for (std::size_t i = 0; i < s.providers.size() && !s.selected_provider; ++i)
        if (s.providers[i].is_default) s.selected_provider = i;
    if (!s.selected_provider && !s.providers.empty()) s.selected_provider = 0;
    s.form_kind = AiProviderKind::OpenAI;
    apply_provider_preset(s);
    s.form_generation = 0;
    return s;
}

}  // namespace corvane_client::ai
