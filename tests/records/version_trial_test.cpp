// The version-trial review: its choices after the signed release, called workers only
// on call steps, and the called versions last and only when some step pins one.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/record_cases.h"
#include "records/marketplace/version_trial.h"

namespace tovik::records {
namespace {

// The trial has one choice, about step order, with no called workers. The signed release and
// called versions stay empty, so each test adds what it needs.
VersionTrial sample_trial() {
    VersionTrial trial;
    trial.digest = std::string(64, 'a');
    trial.source_id = "w1";
    trial.source_name = "Original";
    trial.trial_name = "Original (trial)";
    trial.schedule = "manual";
    trial.trial_schedule = "daily";
    trial.from_version = 1;
    trial.to_version = 2;
    UpdateChoice order;
    order.key = "order";
    order.label = "Step order";
    order.original = "Original order";
    order.trial = "Trial order";
    order.suggested = "trial";
    trial.choices.push_back(order);
    return trial;
}

// Describes a called worker without a browser profile, so profileId and profile appear as null.
// The pin's digest, 64 letters b, is also the key under which the second test stores the called
// version.
CalledWorkerSummary called_summary() {
    CalledWorkerSummary summary;
    summary.pin = {"t1", "v1", std::string(64, 'b')};
    summary.title = "Read a board";
    summary.number = 4;
    summary.installed = true;
    summary.worker_name = "Board reader";
    summary.local = true;
    summary.inputs.push_back({"query", LiteralSource{"shoes"}});
    summary.failure_behavior = "pause";
    return summary;
}

TEST(VersionTrial, WithoutCalledVersionsTheKeyIsLeftOut) {
    const VersionTrial trial = sample_trial();
    // An empty signed release is written as null, while empty calledVersions and a choice's empty
    // calledWorkers are left out. The x in the raw string marker is needed because "Original
    // (trial)" is followed by a quote, which would otherwise end the literal early.
    EXPECT_EQ(write_text(trial),
              R"({"digest":")" + std::string(64, 'a') +
                  R"x(","sourceId":"w1","sourceName":"Original","trialName":"Original (trial)","schedule":"manual",)x"
                  R"("trialSchedule":"daily","fromVersion":1,"toVersion":2,"signedRelease":null,)"
                  R"("choices":[{"key":"order","label":"Step order","original":"Original order",)"
                  R"("trial":"Trial order","suggested":"trial"}]})");
    expect_writers_agree(trial);
    // The value form must leave the key out as well, not just the text.
    EXPECT_FALSE(to_value(trial).contains("calledVersions"));
}

TEST(VersionTrial, CallStepChoiceAndCalledVersions) {
    VersionTrial trial = sample_trial();
    trial.signed_release = json::parse(R"({"creatorId":"c","licenseChanged":true})").value();
    UpdateChoice call;
    call.key = "node:s1";
    call.label = "Read the board";
    call.original = "Original · As installed";
    call.trial = "Trial · Leave step out";
    // The call exists on the original side alone, so inside calledWorkers the trial side is
    // written as null rather than dropped.
    call.called_workers = CalledWorkers{called_summary(), std::nullopt};
    // Inserted in front, so the step order choice stays last and the ending checked below still
    // closes with its suggestion.
    trial.choices.insert(trial.choices.begin(), call);
    Snapshot snapshot;
    snapshot.schema_version = 1;
    snapshot.task_id = "t1";
    snapshot.plan_version_id = "pv1";
    snapshot.title = "Read a board";
    // Called versions are keyed by digest, the same one the summary's pin carries, so a reader can
    // go from a pin to its full version.
    trial.called_versions.emplace(std::string(64, 'b'), snapshot);
    expect_every_key_written(trial);

    const std::string text = write_text(trial);
    EXPECT_NE(text.find(R"("toVersion":2,"signedRelease":{"creatorId":"c","licenseChanged":true},"choices":[)"),
              std::string::npos)
        << text;
    // This choice has no suggestion, which is written as null; the order choice, in contrast, has
    // no calledWorkers key at all.
    EXPECT_NE(
        text.find(R"({"key":"node:s1","label":"Read the board","original":"Original · As installed",)"
                  R"("trial":"Trial · Leave step out","suggested":null,"calledWorkers":{"original":{"pin":{"taskId":"t1",)"
                  R"("versionId":"v1","digest":")" +
                  std::string(64, 'b') +
                  R"("},"title":"Read a board","number":4,"installed":true,"workerName":"Board reader",)"
                  R"("profileId":null,"profile":null,"local":true,"inputs":[{"input":"query","source":)"
                  R"({"kind":"literal","value":"shoes"}}],"failureBehavior":"pause"},"trial":null}},)"),
        std::string::npos)
        << text;
    // calledVersions closes the record, and the snapshot inside must match its own written text
    // byte for byte. The last two braces close the map and the trial.
    EXPECT_TRUE(text.ends_with(R"("suggested":"trial"}],"calledVersions":{")" + std::string(64, 'b') + "\":" +
                               write_text(snapshot) + "}}"))
        << text;
}

}  // namespace
}  // namespace tovik::records
