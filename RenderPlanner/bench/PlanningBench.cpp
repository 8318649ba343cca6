// Planning speed: all twelve render types of one jump of sixteen clips (eight per camera), planned in turn,
// timed over several rounds; prints the median and the fastest round.
// Usage: RenderPlannerBench [rounds]
#include "RenderPlanner/RecipeBook.h"
#include "RenderPlanner/tests/PlannerFakes.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace vlm;

// Each camera gets one intro, three regular clips, then freefall, canopy, landing and a last
// regular clip. The exits differ, at 20 and 15 seconds, while the opening follows 55 seconds later
// in both, at 75 and 70.
Perspectives jump() {
    const auto camera = [](const char* prefix, double exit) {
        ClipishList clips;
        clips.push_back(test::clip(ClipType::introInterview, 12, std::string(prefix) + "1.mp4"));
        for (int i = 0; i < 3; ++i)
            clips.push_back(test::clip(ClipType::regular, 8 + i, std::string(prefix) + "r" + std::to_string(i) + ".mp4"));
        auto freefall = test::clip(ClipType::freefall, 90, std::string(prefix) + "ff.mp4");
        freefall->point(InterestType::exit, exit).point(InterestType::opening, exit + 55);
        clips.push_back(freefall);
        clips.push_back(test::clip(ClipType::canopy, 40, std::string(prefix) + "canopy.mp4"));
        auto landing = test::clip(ClipType::landingAndInterview, 25, std::string(prefix) + "landing.mp4");
        landing->point(InterestType::landing, 10);
        clips.push_back(landing);
        clips.push_back(test::clip(ClipType::regular, 7, std::string(prefix) + "after.mp4"));
        return clips;
    };
    return Perspectives({{CameraType::videographer, camera("v", 20), true}, {CameraType::handcam, camera("h", 15), false}},
                        nullptr);
}

// Each type gets a plan of its own, awaited before the next begins, so a round's time is the sum
// over the types.
QCoro::Task<std::size_t> planAll(const Perspectives& sources) {
    std::size_t steps = 0;
    for (const auto& type : RenderType::allTypes()) {
        auto task = RenderPlanner::makePlan(sources, nullptr, nullptr, {type});
        const RenderPlan plan = co_await task;
        steps += plan.videoSteps().size();
    }
    co_return steps;
}

} // namespace

constexpr const char* kUsage = "usage: RenderPlannerBench [rounds=25]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    // Created before any planning, as `waitFor` spins a Qt event loop, which needs the application
    // object.
    QCoreApplication app(argc, argv);
    // At least one round is run, so `ms` is not empty when the median is read: a count of 0
    // becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    // Built once, outside the timed part, so the rounds do not measure the making of the clips.
    const auto sources = jump();
    std::vector<double> ms;
    std::size_t steps = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        // Overwritten, not added up, so the printed count is that of one round.
        steps = QCoro::waitFor(planAll(sources));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorting puts the fastest round first and the median at size / 2: index 12 of 25 rounds, or
    // index 2 of 4, the slower of the two middle ones.
    std::sort(ms.begin(), ms.end());
    std::printf("planning all 12 render types of a 16-clip jump (%zu video steps): median %.2f ms, fastest %.2f ms "
                "over %d rounds\n",
                steps, ms[ms.size() / 2], ms.front(), rounds);
    return 0;
}
