#include "base/background.hpp"
#include "base/lanes.hpp"
#include "base/observable.hpp"
#include "support/expectations.hpp"
#include "support/loops.hpp"

namespace velk {
namespace {

using Log = std::vector<std::string>;

struct Tasks : testing::Test {
    test::ManualLoop loop;
    Log log;

    /// Notes its start, and how it ended.
    Task<> step(std::string name, Duration length) {
        log.push_back(name);
        log.push_back(co_await sleepUnlessCancelled(length) ? name + " done" : name + " cancelled");
    }
};

TEST_F(Tasks, CancellingThrowsFromASleepButNotThroughAShield) {
    TaskScope scope(loop);
    const TaskHandle task = scope.spawn([&]() -> Task<> {
        try {
            co_await sleepFor(1h);
        } catch (const CancellationError&) {
            log.push_back("thrown");
        }
        const this_task::CancellationShield shield;
        co_await step("clean-up", 1s);
    });
    loop.drain();
    task.cancel();
    EXPECT_TRUE(log.empty()) << "cancel must not run the task inside its caller";

    loop.advance(999ms);
    EXPECT_TRUE(task.isRunning());
    loop.advance(1ms);
    EXPECT_EQ(log, (Log{"thrown", "clean-up", "clean-up done"}));
    EXPECT_TRUE(scope.isEmpty());
    EXPECT_EQ(loop.pendingTimers(), 0U);
}

TEST_F(Tasks, DestroyingAScopeUnwindsItsTasksAndReleasesThoseWaitingForThem) {
    auto scope = std::make_unique<TaskScope>(loop);
    const TaskHandle sleeper = scope->spawn([&]() -> Task<> {
        const ScopeExit unwound([&] { log.push_back("unwound"); });
        co_await step("nested", 1s);
    });
    TaskScope other(loop);
    other.spawn([&]() -> Task<> {
        co_await sleeper.join();
        log.push_back("joined");
    });
    loop.drain();
    scope->spawn(step("never started", 0s));

    scope.reset();
    EXPECT_EQ(loop.pendingTimers(), 0U);
    loop.advance(1h);
    EXPECT_EQ(log, (Log{"nested", "unwound", "joined"}));
}

TEST_F(Tasks, ATaskMayDestroyItsOwnScope) {
    auto scope = std::make_unique<TaskScope>(loop);
    scope->spawn([&]() -> Task<> {
        scope.reset();
        log.push_back("still running");
        co_await yield();
        log.push_back("resumed");
    });
    loop.drain();
    EXPECT_EQ(log, Log{"still running"});
}

TEST_F(Tasks, AWaiterStoppedInTheTurnItsValueArrivesSeesItsStopUnlessShieldedOrJoining) {
    TaskScope scope(loop);
    const Promise<int> value;
    WaitList list;
    bool isReady = false;
    const auto noteEnd = [&](std::string name, Task<> wait) -> Task<> {
        try {
            co_await wait;
            log.push_back(name + " resumed");
        } catch (const CancellationError&) {
            log.push_back(name + " cancelled");
        }
    };
    const auto untilReady = [&]() -> Task<> {
        while (!isReady)
            co_await list.wait();
    };
    const TaskHandle sleeper = scope.spawn(step("sleeper", 1h));
    const TaskHandle waiters[] = {
        scope.spawn(noteEnd("promise", makeTask([&]() -> Task<> { co_await value.wait(); }))),
        scope.spawn(noteEnd("list", untilReady())),
        scope.spawn(noteEnd("shielded", makeTask([&]() -> Task<> {
                                const this_task::CancellationShield shield;
                                co_await untilReady();
                            }))),
        scope.spawn(noteEnd("joiner", sleeper.join())),
    };
    loop.drain();
    value.resolve(1);
    isReady = true;
    list.wakeAll();
    sleeper.cancel();
    for (const TaskHandle& waiter : waiters)
        waiter.cancel();
    loop.drain();
    EXPECT_EQ(log, (Log{"sleeper", "promise cancelled", "list cancelled", "shielded resumed",
                        "sleeper cancelled", "joiner resumed"}));

    // Nor does a task that is stopped already begin to wait.
    log.clear();
    scope.spawn([&]() -> Task<> {
        this_task::handle().cancel();
        co_await noteEnd("late", Promise<>().wait());
    });
    loop.drain();
    EXPECT_EQ(log, Log{"late cancelled"});
}

TEST_F(Tasks, ASerialLaneKeepsOrderThroughCancellation) {
    SerialLane lane(loop, {.count = 8, .bytes = 0});
    TaskScope scope(loop);
    const auto visit = [&](std::string name) -> Task<> {
        const auto turn = co_await lane.acquire();
        co_await step(name, 1s);
    };
    lane.enqueue(step("a", 2s));
    lane.enqueue(step("b", 1s)).cancel();
    const TaskHandle leaver = scope.spawn(visit("leaver"));
    scope.spawn(visit("c"));
    loop.advance(1s);
    leaver.cancel();
    lane.enqueue(step("d", 0s));

    loop.advance(1h);
    EXPECT_EQ(log, (Log{"a", "a done", "b", "b cancelled", "c", "c done", "d", "d done"}));
}

TEST_F(Tasks, AFullLaneRefusesAtOnceAndTheRefusedTaskNeverRuns) {
    SerialLane lane(loop, {.count = 2, .bytes = 100});
    lane.enqueue(step("a", 1s), 60);
    EXPECT_THROW(lane.enqueue(step("too large", 0s), 41), WorkRefusedError);
    lane.enqueue(step("b", 1s), 40);
    EXPECT_THROW(lane.enqueue(step("one too many", 0s)), WorkRefusedError);

    TaskScope scope(loop);
    scope.spawn([&]() -> Task<> {
        try {
            const auto turn = co_await lane.acquire();
            log.push_back("in turn");
        } catch (const WorkRefusedError&) {
            log.push_back("refused");
        }
    });
    loop.drain();
    EXPECT_EQ(log, (Log{"a", "refused"})) << "refused before the lane moved on";

    loop.advance(1s);
    lane.enqueue(step("c", 0s), 60);
    loop.advance(1h);
    EXPECT_EQ(log, (Log{"a", "refused", "a done", "b", "b done", "c", "c done"}));
}

TEST_F(Tasks, ABoundedScopeRefusesWhileFullAndTakesMoreOnceATaskEnds) {
    BoundedTaskScope scope(loop, 2);
    scope.spawn(step("a", 1s));
    scope.spawn(step("b", 2s));
    EXPECT_THROW(scope.spawn(step("c", 0s)), WorkRefusedError);
    loop.advance(1s);
    scope.spawn(step("d", 0s));
    loop.advance(1h);
    EXPECT_EQ(log, (Log{"a", "b", "a done", "d", "d done", "b done"}));
    EXPECT_TRUE(scope.isEmpty());
}

TEST_F(Tasks, TheNewestTaskWins) {
    NewestWinsLane lane(loop);
    lane.replace(step("old", 2s));
    loop.advance(1s);
    lane.replace(step("new", 2s));
    loop.advance(2s);
    EXPECT_EQ(log, (Log{"old", "old cancelled", "new", "new done"}));
    EXPECT_FALSE(lane.isRunning());
}

TEST_F(Tasks, ATimeLimitIsToldApartFromCancellation) {
    const Promise<int> never;
    EXPECT_EQ(test::failureOf([&] { loop.run(withTimeout(1s, never.wait(), Error("late"))); }), "late");

    const Promise<std::unique_ptr<int>> soon;
    const Timer timer = loop.after(1s, [&] {
        soon.resolve(std::make_unique<int>(7));
        soon.reject(Error("second outcome"));
    });
    EXPECT_EQ(*loop.run(withTimeout(2s, soon.wait(), Error("late"))), 7);

    TaskScope scope(loop);
    const Promise<int> outcome;
    const TaskHandle task = scope.spawn(outcome.settleWith(withTimeout(1h, never.wait(), Error("late"))));
    loop.drain();
    task.cancel();
    EXPECT_THROW(loop.run(outcome.wait(), 1s), CancellationError);
}

TEST_F(Tasks, AWaiterStoppedBeforeItsTimeLimitedValueReachesItSeesItsStop) {
    TaskScope scope(loop);
    const Promise<int> value;
    const TaskHandle waiter = scope.spawn([&]() -> Task<> {
        try {
            log.push_back(std::to_string(co_await withTimeout(1h, value.wait(), Error("late"))));
        } catch (const CancellationError&) {
            log.push_back("cancelled");
        }
    });
    loop.drain();
    value.resolve(1);
    loop.post([&] { waiter.cancel(); });
    loop.drain();
    EXPECT_EQ(log, Log{"cancelled"});
}

TEST_F(Tasks, ChangesOfOneTurnAreAnnouncedOnceAndAfterwards) {
    ChangeNotifier changes(loop);
    Observable<int> first(changes);
    Observable<std::string> second(changes);
    const Subscription listener = changes.subscribe([&] { log.push_back(std::to_string(*first) + *second); });
    first = 1;
    second = "a";
    loop.drain();
    first = 1;
    loop.drain();
    EXPECT_EQ(log, Log{"1a"});
}

TEST_F(Tasks, AListenerMayEndOtherListenersAndTheSignal) {
    auto signal = std::make_unique<Signal<int>>();
    Subscription second;
    Subscription first = signal->subscribe([&](int) {
        first.cancel();
        second.cancel();
        signal.reset();
        log.push_back("first");
    });
    second = signal->subscribe([&](int) { log.push_back("second"); });
    signal->emit(1);
    EXPECT_EQ(log, Log{"first"});
}

TEST(Background, BringsBackResultsAndErrorsInOrderAndDropsThoseOfADestroyedTask) {
    test::RealLoop loop;
    EXPECT_NE(loop.run(offMain([] { return ::gettid(); })), ::gettid());
    EXPECT_EQ(test::failureOf([&] { loop.run(offMain([] { throw Error("there"); })); }), "there");

    // The held piece may not have started when the 500 come, nor they when the last comes to read them.
    const SerialWorker worker(loop, {.count = 502, .bytes = 0});
    const auto numbers = std::make_shared<std::vector<int>>();
    const auto released = std::make_shared<std::atomic<bool>>(false);
    {
        TaskScope scope(loop);
        bool isWaiting = false;
        scope.spawn([&]() -> Task<> {
            isWaiting = true;
            co_await worker.run([released] { released->wait(false); });
            ADD_FAILURE() << "resumed after its scope was destroyed";
        });
        ASSERT_TRUE(loop.runUntil([&] { return isWaiting; }));
    }
    for (int number = 0; number < 500; ++number)
        worker.post([numbers, number] { numbers->push_back(number); });
    *released = true;
    released->notify_one();

    const auto seen = loop.run(worker.run([numbers] { return *numbers; }));
    EXPECT_EQ(seen.size(), 500U);
    EXPECT_TRUE(std::ranges::is_sorted(seen));
}

TEST(Background, AFullWorkerRefusesAtOnceAndRunsWhatItTookInOrder) {
    test::RealLoop loop;
    const SerialWorker worker(loop, {.count = 2, .bytes = 100});
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const auto started = std::make_shared<std::atomic<bool>>(false);
    worker.post([released, started] {
        *started = true;
        started->notify_one();
        released->wait(false);
    });
    started->wait(false);

    // Only the worker touches it until `finished` says it is done.
    const auto numbers = std::make_shared<std::vector<int>>();
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    worker.post([numbers] { numbers->push_back(1); }, 60);
    EXPECT_FALSE(worker.tryPost([numbers] { numbers->push_back(-1); }, 41));
    worker.post(
        [numbers, finished] {
            numbers->push_back(2);
            *finished = true;
            finished->notify_one();
        },
        40);
    EXPECT_THROW(worker.post([numbers] { numbers->push_back(-2); }), WorkRefusedError);
    EXPECT_EQ(test::failureOf([&] { loop.run(worker.run([] { return 0; })); }), WorkRefusedError().what());

    *released = true;
    released->notify_one();
    finished->wait(false);
    EXPECT_EQ(*numbers, (std::vector{1, 2}));
}

TEST(Background, TheWorkerKeepsNoShareOfTheOutcomeOnceItHasHandedItBack) {
    test::ManualLoop loop;
    EventLoop::Callback worker;
    std::weak_ptr<int> error;
    bool ended = false;
    TaskScope scope(loop);
    scope.spawn([&, witness = std::make_shared<int>()]() mutable -> Task<> {
        error = witness;
        try {
            co_await detail::runElsewhere([witness = std::move(witness)] { throw witness; },
                                          [&](EventLoop::Callback job) { worker = std::move(job); });
        } catch (const std::shared_ptr<int>&) {
        }
        ended = true;
    });
    loop.drain();
    worker();
    ASSERT_TRUE(loop.runUntil([&] { return ended; }));
    // Else it would end on the worker's thread, whenever the worker lets go.
    EXPECT_TRUE(error.expired());
}

} // namespace
} // namespace velk
