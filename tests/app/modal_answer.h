// Answers the modal windows a command opens, from inside their exec(), the
// way a user would.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs `answer` on the next modal window of type T once it is the active
// modal window. Armed before the action that opens it; disarmed when it goes
// out of scope, so that a window which never came cannot be answered in a
// later test.
template <class T>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(T*)> answer) : state_(std::make_shared<State>()) {
        state_->answer = std::move(answer);
        poll(state_, 0);
    }
    ~ModalAnswer() { state_->armed = false; }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return state_->answered; }

private:
    struct State {
        bool armed = true;
        bool answered = false;
        std::function<void(T*)> answer;
    };

    static void poll(std::shared_ptr<State> state, int tries) {
        QTimer::singleShot(tries == 0 ? 0 : 10, [state, tries] {
            if (!state->armed || state->answered)
                return;
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window) {
                if (tries < 500)
                    poll(state, tries + 1);
                return;
            }
            state->answered = true;
            state->answer(window);
        });
    }

    std::shared_ptr<State> state_;
};
