/*
 * Starts a billable video at Google and later asks for its result, keeping the job, its cost
 * reservation and the saved file in step with each other. Starting checks the input, commits a job
 * as submission_unknown together with its reservation, sends the request outside any transaction,
 * and then records what came of it. Refreshing polls a queued or running job and either marks it
 * running, fails it, or saves the video as an artifact version. Errors that may pass are returned
 * as failures and leave the job open, while a final answer from Google closes it. Database changes
 * that belong together share one immediate transaction, and status checks inside it keep two
 * refreshes from both finishing a job.
 */
#include "creative/video/video_generation.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ai/provider_connection_queries.h"
#include "ai/provider_errors.h"
#include "creative/budgets/cost_reservations.h"
#include "creative/catalogue/capability_catalogue.h"
#include "creative/records/artifact_queries.h"
#include "creative/records/media_files.h"
#include "creative/video/video_jobs.h"
#include "json/parse.h"
#include "json/writer.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::creative {

namespace {

// Equal to the 45-second time limit of the submission request: a younger job without an error text
// may still be waiting for its answer.
constexpr std::int64_t k_receipt_grace_ms = 45'000;
// Room for the largest inline video plus 2 MiB (2,097,152 bytes) of surrounding JSON.
constexpr std::size_t k_status_answer_limit = 141'907'288;
// The base64 length of 100 MiB: 104,857,600 bytes make 34,952,534 groups of three, the last one
// padded, at 4 characters each.
constexpr std::size_t k_inline_video_limit = 139'810'136;
constexpr std::size_t k_minimum_video_bytes = 1024;
// Stored as the error text once a submission has ended without a clear answer. A
// submission_unknown job with no error text is therefore one whose outcome has not been recorded,
// and create_video_generation_job treats the two differently.
constexpr std::string_view k_unconfirmed = "Tovik could not confirm whether Google accepted this video.";

// Formats an amount for the limit message, so 0.5 becomes "0.50". snprintf cuts anything longer
// than the buffer instead of writing past it.
std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Subtracts without signed overflow, which would be undefined behaviour. The result can only
// overflow upwards when b is negative and downwards when b is positive, so the sign of b picks the
// end: the largest value minus -1 stays the largest value.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return result;
}

// Loads the current version of an image that belongs to the same worker. An unknown id, another
// worker's artifact, an artifact that is no image and one without a current version all find no
// row and share one message.
Result<VideoReference> load_video_reference(store::Database& connection, std::string_view artifact_id,
                                            std::string_view worker_id) {
    struct Row {
        std::string path;
        std::string mime_type;
    };
    auto row = TRY(store::query_row(
        connection,
        "SELECT v.output_file_reference,COALESCE(v.mime_type,a.mime_type) FROM creative_artifacts a JOIN "
        "creative_artifact_versions v ON v.id=a.current_version_id WHERE a.id=?1 AND a.worker_id=?2 AND "
        "a.media_type='image'",
        [](const store::Row& r) -> Result<Row> { return Row{TRY(r.text(0)), TRY(r.text(1))}; }, artifact_id,
        worker_id));
    if (!row)
        return fail("Choose a readable image from this task as the video reference");
    ManagedFileRead file = read_managed_file(row->path);
    if (!file.ok) {
        switch (file.problem) {
        case ManagedFileProblem::folder: return fail(file.folder_error);
        case ManagedFileProblem::missing: return fail("The source image is missing");
        case ManagedFileProblem::outside: return fail("The source image is outside Tovik's managed content folder");
        case ManagedFileProblem::unreadable: return fail("The source image could not be read");
        }
    }
    // The stored type goes to Google next to the bytes, so the two are checked against each other
    // before anything billable is sent.
    TRY(check_media_file_type(row->mime_type, file.bytes));
    return VideoReference{row->mime_type, std::move(file.bytes)};
}

// The choices of one request after start_step_video_generation has checked and completed them.
// Price and limit are in US dollars, and a limit of 0 means no limit.
struct JobPlan {
    std::string aspect_ratio;
    std::string resolution;
    int duration = 4;
    double price = 0;
    double limit = 0;
    std::string prompt;
};

// Runs in three steps: a transaction that claims the step and reserves the cost, the request
// itself, and a second transaction that records the outcome. If the process stops in between, the
// committed job remains as submission_unknown, which blocks an unnoticed second charge.
Result<nlohmann::json> create_video_generation_job(store::Database& connection,
                                                   const records::StartStepVideoGenerationInput& input,
                                                   const ai::MediaProviderCredential& account, const JobPlan& plan,
                                                   std::string_view fingerprint, std::string body) {
    const std::int64_t now = store::now_ms();
    const std::string job_id = step_config::new_media_record_id("creative-video-job");
    std::string reservation;
    {
        // An immediate transaction takes SQLite's write lock at once, so no other writer can add a
        // job between the checks below and the insert.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        // submission_unknown is not in this list because it has its own rules below: such a job
        // can be released by the user, an active one cannot.
        if (TRY(store::query_bool(connection,
                                  "SELECT EXISTS(SELECT 1 FROM creative_generation_jobs WHERE worker_id=?1 AND "
                                  "plan_step_id=?2 AND status IN ('queued','running'))",
                                  input.worker_id, input.plan_step_id)))
            return fail("This step already has a video in progress. Check its status before creating another.");
        struct Newest {
            std::string id;
            std::string status;
            bool no_error = false;
            std::int64_t created_at = 0;
        };
        // Only the newest job counts. Two jobs created in the same millisecond are ordered by
        // rowid, so the later insert wins.
        auto newest = TRY(store::query_row(
            connection,
            "SELECT id,status,error_message IS NULL,created_at FROM creative_generation_jobs WHERE worker_id=?1 AND "
            "plan_step_id=?2 ORDER BY created_at DESC,rowid DESC LIMIT 1",
            [](const store::Row& r) -> Result<Newest> {
                return Newest{TRY(r.text(0)), TRY(r.text(1)), TRY(r.integer(2)) != 0, TRY(r.integer(3))};
            },
            input.worker_id, input.plan_step_id));
        if (newest && newest->status == "submission_unknown") {
            // A job created 10,000 ms ago without an error text is refused here. At 50,000 ms it
            // falls through to the review check, and so does a job whose error text was written
            // after 2,000 ms. A creation time later than now gives a negative difference, which
            // also counts as still waiting.
            if (newest->no_error && saturating_difference(now, newest->created_at) < k_receipt_grace_ms)
                return fail("The previous submission is still awaiting its provider receipt. Reopen the task to check "
                            "its status.");
            // The review must name this very job. An absent id is unequal to any string, and the
            // id of an earlier uncertain job does not release a newer one.
            if (input.reviewed_uncertain_job_id != newest->id)
                return fail("Review the previous unconfirmed request in Google AI Studio before authorizing another "
                            "billable video.");
        }
        // Reserved in the same transaction as the job insert, so neither a reservation without its
        // job nor a job without its reservation is committed.
        reservation = TRY(reserve_media_cost(
            connection,
            {input.worker_id, input.plan_step_id, "google", account.connection_id, "video", k_video_model_id,
             fingerprint, plan.price, input.max_daily_cost_usd, input.max_7_day_cost_usd, input.max_30_day_cost_usd},
            now));
        // Remembers what content the step had selected at the start. save_finished_video compares
        // it with the selection at the end to see whether the user chose something else meanwhile.
        const std::string snapshot = TRY(step_content_selection_snapshot(connection, input.worker_id, input.plan_step_id));
        // The job starts as submission_unknown because that is the true state if nothing more is
        // ever recorded. It is committed before the request goes out, so a charge cannot arise
        // without a row that points to it.
        TRY(store::execute(
            connection,
            "INSERT INTO creative_generation_jobs(id,worker_id,plan_step_id,step_type,provider_id,model_id,"
            "credential_reference,provider_operation_id,media_type,status,title,prompt,reference_artifact_id,"
            "aspect_ratio,resolution,duration_seconds,estimated_cost_usd,cost_ceiling_usd,cost_reservation_id,"
            "created_at,updated_at,initial_selection_json) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'video','submission_unknown',"
            "?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?18,?19)",
            job_id, input.worker_id, input.plan_step_id, input.step_type, "google", k_video_model_id,
            account.connection_id, "", input.title, plan.prompt, input.reference_artifact_id, plan.aspect_ratio,
            plan.resolution, static_cast<std::int64_t>(plan.duration), plan.price, plan.limit, reservation, now,
            snapshot));
        TRY(transaction.commit());
    }

    // No transaction is open while Google is asked.
    const VideoSubmission submission = submit_video_interaction(account.base_url, account.api_key, std::move(body));
    // These defaults stand for cannot_be_told. The reservation stays "reserved", because Google
    // may have started the video and may charge for it.
    std::string status = "submission_unknown";
    std::string operation;
    std::optional<std::string> error(k_unconfirmed);
    std::string reservation_status = "reserved";
    if (submission.outcome == SubmissionOutcome::accepted) {
        status = "queued";
        operation = submission.interaction_id;
        error.reset();
        reservation_status = "provider_accepted";
    } else if (submission.outcome == SubmissionOutcome::refused) {
        status = "failed";
        error = submission.advice;
        reservation_status = "failed";
    }
    {
        // The job and its reservation change together, so one cannot say failed while the other
        // still says reserved.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        const std::int64_t at = store::now_ms();
        // No status guard is needed in the WHERE clause: until this update the job is
        // submission_unknown, and refresh_step_video_generation returns such a job untouched.
        TRY(store::execute(connection,
                           "UPDATE creative_generation_jobs SET status=?2,provider_operation_id=?3,error_message=?4,"
                           "updated_at=?5 WHERE id=?1",
                           job_id, status, operation, error, at));
        TRY(store::execute(connection, "UPDATE media_cost_reservations SET status=?2,updated_at=?3 WHERE id=?1",
                           reservation, reservation_status, at));
        TRY(transaction.commit());
    }
    return read_creative_generation_job(connection, job_id);
}

// The job's outcome "failed" with its sentence, under the status guard.
Result<nlohmann::json> fail_job(store::Database& connection, std::string_view job_id,
                                const std::optional<std::string>& reservation, std::string_view sentence) {
    {
        // Used only for an ending that Google has made final; errors worth another try go back to
        // the caller without passing through here.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        const std::int64_t now = store::now_ms();
        // The guard leaves a job alone that another refresh has completed or failed in the
        // meantime.
        TRY(store::execute(connection,
                           "UPDATE creative_generation_jobs SET status='failed',error_message=?2,updated_at=?3,"
                           "completed_at=?3 WHERE id=?1 AND status IN ('queued','running')",
                           job_id, sentence, now));
        // changes() reports on the latest statement, so it must be read directly after the update.
        // With 0 rows changed the reservation also stays as the other refresh left it, and the
        // answer below shows that stored state.
        if (connection.changes() == 1)
            TRY(store::execute(connection, "UPDATE media_cost_reservations SET status='failed',updated_at=?2 WHERE id=?1",
                               reservation, now));
        TRY(transaction.commit());
    }
    return nlohmann::json{{"job", TRY(read_creative_generation_job(connection, job_id))}};
}

// The first "video/mp4" part of any "model_output" step.
const nlohmann::json* find_video_part(const nlohmann::json& answer) {
    const auto steps = answer.find("steps");
    if (steps == answer.end() || !steps->is_array())
        return nullptr;
    for (const nlohmann::json& step : *steps) {
        // value() throws on anything but an object, hence the test before it. A missing key yields
        // null, which equals no string, so such a step is passed over.
        if (!step.is_object() || step.value("type", nlohmann::json()) != "model_output")
            continue;
        const auto content = step.find("content");
        if (content == step.end() || !content->is_array())
            continue;
        // The first match is returned as a pointer into the caller's answer, so it is valid only
        // as long as that answer lives.
        for (const nlohmann::json& part : *content)
            if (part.is_object() && part.value("type", nlohmann::json()) == "video" &&
                part.value("mime_type", nlohmann::json()) == "video/mp4")
                return &part;
    }
    return nullptr;
}

// What one status answer says: still running, failed with a sentence, or the video.
struct PollOutcome {
    // running is the default, so an empty PollOutcome means that there is nothing new yet. The
    // sentence is filled for failed and the bytes for video.
    enum class Kind { running, failed, video } kind = Kind::running;
    std::string sentence;
    std::string video;
};

// Two kinds of bad news leave here by different ways. A PollOutcome of kind failed ends the job
// for good through fail_job; a failed Result only reports a sentence and keeps the job open, so
// the same request can be checked again.
Result<PollOutcome> read_interaction_answer(const nlohmann::json& answer, std::string_view operation,
                                            std::string_view api_key, const GoogleFileHosts& hosts) {
    // An answer about another request must not decide this job, whatever status it carries.
    if (!answer.contains("id") || !answer.at("id").is_string() || answer.at("id").get<std::string>() != operation)
        return fail("The provider returned a different video request.");
    const nlohmann::json status = answer.value("status", nlohmann::json());
    if (status == "queued" || status == "in_progress")
        return PollOutcome{};
    if (status == "failed" || status == "cancelled" || status == "incomplete" || status == "requires_action")
        return PollOutcome{PollOutcome::Kind::failed, "Google ended this request without a finished video.", {}};
    // An unknown status proves neither success nor an end, so it is returned as a failure and the
    // job stays open.
    if (status != "completed")
        return fail("Google returned an unrecognized video status. Check progress again.");
    const nlohmann::json* part = find_video_part(answer);
    if (!part)
        return PollOutcome{PollOutcome::Kind::failed, "Google completed the request without a video.", {}};
    // Inline data is preferred to an address, since it needs no further request.
    if (part->contains("data") && part->at("data").is_string()) {
        const std::string& data = part->at("data").get_ref<const std::string&>();
        // Checks the encoded length first, so an oversized text is refused before memory is spent
        // on decoding it.
        if (data.size() > k_inline_video_limit)
            return fail("The video exceeds the 100 MB limit.");
        auto bytes = support::decode_base64(data);
        if (!bytes)
            return fail("Google returned unreadable video data.");
        // Still needed after the check on the encoded length: 139,810,136 characters without
        // padding decode to 104,857,602 bytes, 2 more than 100 MiB.
        if (bytes->size() > k_video_byte_limit)
            return fail("The video exceeds the 100 MB limit.");
        return PollOutcome{PollOutcome::Kind::video, {}, std::move(*bytes)};
    }
    // A download that breaks off comes back as a failed Result through TRY, so the job stays open
    // and the address is read afresh at the next check.
    if (part->contains("uri") && part->at("uri").is_string())
        return PollOutcome{PollOutcome::Kind::video, {},
                           TRY(download_google_video(part->at("uri").get<std::string>(), api_key, hosts))};
    return PollOutcome{PollOutcome::Kind::failed, "Google completed the request without downloadable video data.", {}};
}

// Reads the other answer form, a long-running operation. The job counts as running until "done" is
// exactly true; a missing "done" reads as null and so means the same. An error is looked at before
// the result.
Result<PollOutcome> read_operation_answer(const nlohmann::json& answer, std::string_view api_key,
                                          const GoogleFileHosts& hosts) {
    if (answer.value("done", nlohmann::json()) != true)
        return PollOutcome{};
    if (answer.contains("error") && !answer.at("error").is_null())
        return PollOutcome{PollOutcome::Kind::failed, std::string(ai::google_operation_error_message(answer)), {}};
    // The pointer walks to the first sample's address in one step. contains gives false when a
    // level on the way is missing, so at is reached only for a path that exists.
    const nlohmann::json::json_pointer pointer("/response/generateVideoResponse/generatedSamples/0/video/uri");
    if (!answer.contains(pointer) || !answer.at(pointer).is_string())
        return PollOutcome{PollOutcome::Kind::failed, "The provider finished without a video.", {}};
    return PollOutcome{PollOutcome::Kind::video, {},
                       TRY(download_google_video(answer.at(pointer).get<std::string>(), api_key, hosts))};
}

// Saves the finished video as a version, completes the job and its reservation; one
// immediate transaction, the status re-read inside it so that only one refresh saves.
Result<nlohmann::json> save_finished_video(store::Database& connection, std::string_view job_id,
                                           const std::string& bytes, std::string_view operation,
                                           const std::optional<std::string>& reservation) {
    // 1,023 bytes are refused and 1,024 go on to the type check. The job itself is not failed
    // here, so it can be checked again.
    if (bytes.size() < k_minimum_video_bytes)
        return fail("Google returned an empty or incomplete video. Nothing was saved.");
    TRY(check_media_file_type("video/mp4", bytes));
    // Stored with the version as content_hash; get_creative_artifact_preview later hashes the file
    // again and refuses it if the two differ.
    const std::string hash = support::sha1_hex(bytes);
    const std::string step_type = TRY(store::query_row(connection, "SELECT step_type FROM creative_generation_jobs WHERE id=?1",
                                                       [](const store::Row& r) { return r.text(0); }, job_id))
                                      .value_or("");
    std::filesystem::path final_path;
    // Declared outside the block because the final answer uses these ids after the transaction has
    // ended.
    std::string worker_id;
    std::string plan_step_id;
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        const nlohmann::json job = TRY(read_creative_generation_job(connection, job_id));
        // Another refresh may have finished the job while this one was downloading. The stored job
        // is then returned, without a "content" entry, and no file is written.
        if (job.at("status") != "queued" && job.at("status") != "running")
            return nlohmann::json{{"job", job}};
        worker_id = job.at("workerId").get<std::string>();
        plan_step_id = job.at("planStepId").get<std::string>();
        const std::int64_t now = store::now_ms();
        const auto initial = TRY(store::query_row(
            connection, "SELECT initial_selection_json FROM creative_generation_jobs WHERE id=?1",
            [](const store::Row& r) { return r.optional_text(0); }, job_id));
        const std::string before = initial && *initial ? **initial : "null";
        // True when the step's selection now differs from the one remembered at the start. This
        // one flag decides whether the video joins the current artifact, whether it becomes the
        // step's content, and what is stored as selection_preserved.
        const bool changed = before != TRY(step_content_selection_snapshot(connection, worker_id, plan_step_id));
        const auto current = TRY(current_step_artifact_id(connection, worker_id, plan_step_id));
        std::string artifact_id;
        // A video replaces its predecessor as a new version of the same artifact only if the
        // selection is unchanged and the current artifact is a video. In every other case it gets
        // an artifact of its own, so an image or a newly chosen video is not overwritten.
        if (current && !changed && TRY(artifact_has_media_type(connection, *current, "video")))
            artifact_id = *current;
        else
            artifact_id = step_config::new_media_record_id("creative-artifact");
        const std::int64_t version = TRY(next_artifact_version_number(connection, artifact_id));
        const std::filesystem::path folder =
            TRY(prepare_artifact_folder(artifact_id, "Could not prepare this video's folder: "));
        // With a time of 1700000000000 and version 3 the name is
        // "marketing-video-1700000000000-v3.mp4", so files of different versions stay apart.
        const std::string name = "marketing-video-" + std::to_string(now) + "-v" + std::to_string(version) + ".mp4";
        final_path = folder / name;
        // Written under a hidden temporary name in the same folder first, so the final name
        // appears only once the content has been checked.
        const std::filesystem::path partial = folder / ("." + name + ".partial");
        if (auto written = write_whole_file(partial, bytes); !written)
            return fail("Could not save the generated video: " + written.error());
        // Read back from disk, because a write that reported success is not yet proof that the
        // whole file is there.
        auto read_back = read_whole_file(partial);
        if (!read_back)
            return fail("Could not verify the generated video: " + read_back.error());
        TRY(check_media_file_type("video/mp4", *read_back));
        std::error_code ignored;
        // The size is compared with the bytes received. A failure to remove the partial file is
        // ignored, since the message about the incomplete save matters more.
        if (read_back->size() != bytes.size()) {
            std::filesystem::remove(partial, ignored);
            return fail("Tovik could not verify a complete saved video. Nothing was added to the task.");
        }
        std::error_code error;
        // Source and target share a folder, so the rename stays within one file system and needs
        // no copy. It comes before the database writes, so a committed version row points to a
        // file already in place.
        std::filesystem::rename(partial, final_path, error);
        if (error)
            return fail("Could not finish saving the generated video: " + error.message());

        // The database work sits in a lambda so that a TRY inside it leaves only the lambda. Any
        // returned failure, that of the commit included, then reaches the one place below that
        // removes the file.
        auto saved = [&]() -> Result<> {
            const nlohmann::json title = job.value("title", nlohmann::json());
            const std::optional<std::string> title_text =
                title.is_string() ? std::optional<std::string>(title.get<std::string>()) : std::nullopt;
            const nlohmann::json reference = job.value("referenceArtifactId", nlohmann::json());
            const bool referenced = reference.is_string();
            // Falls back to 4 seconds, the default for a new request, when the job holds no whole
            // number. This is the length asked for, not one measured from the file.
            const nlohmann::json duration_value = job.value("durationSeconds", nlohmann::json());
            const std::int64_t duration =
                duration_value.is_number_integer() ? duration_value.get<std::int64_t>() : 4;
            const double estimate = job.value("estimatedCostUsd", nlohmann::json()).is_number()
                                        ? job.at("estimatedCostUsd").get<double>()
                                        : 0;
            const double ceiling =
                job.value("costCeilingUsd", nlohmann::json()).is_number() ? job.at("costCeilingUsd").get<double>() : 0;
            const std::string credential = TRY(store::query_row(
                connection, "SELECT credential_reference FROM creative_generation_jobs WHERE id=?1",
                [](const store::Row& r) { return r.text(0); }, job_id)).value_or("");
            // OR IGNORE lets the same statement serve both cases: a new artifact is inserted, an
            // existing one is kept as it is and brought up to date by the update further down.
            TRY(store::execute(connection,
                               "INSERT OR IGNORE INTO creative_artifacts(id,worker_id,plan_step_id,media_type,status,"
                               "title,input_mode,provenance_type,original_filename,mime_type,execution_location,"
                               "created_at,updated_at) VALUES(?1,?2,?3,'video','review_required',?4,'generated',"
                               "'ai_generated',?5,'video/mp4','local_supported',?6,?6)",
                               artifact_id, worker_id, plan_step_id, title_text, name, now));
            const std::string version_id = step_config::new_media_record_id("creative-artifact-version");
            const nlohmann::json provider = job.value("providerId", nlohmann::json());
            const nlohmann::json model = job.value("modelId", nlohmann::json());
            // Stores the version with its whole origin: prompt, reference, settings, checks and
            // cost. The duration is converted to milliseconds, so 6 seconds become 6000.
            // costUnknown stands beside the estimate because the figure is the price worked out
            // beforehand, not an amount that Google reported.
            TRY(store::execute(
                connection,
                "INSERT INTO creative_artifact_versions(id,artifact_id,version_number,provider_id,model_id,"
                "credential_reference,inputs_json,source_refs_json,output_file_reference,duration_ms,format,"
                "generation_parameters_json,validation_json,usage_json,byte_size,content_hash,original_filename,"
                "mime_type,provenance_json,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,'video/mp4',?11,?12,?13,"
                "?14,?15,?16,'video/mp4',?17,?18)",
                version_id, artifact_id, version,
                provider.is_string() ? std::optional<std::string>(provider.get<std::string>()) : std::nullopt,
                model.is_string() ? std::optional<std::string>(model.get<std::string>()) : std::nullopt, credential,
                json::to_text({{"prompt", job.value("prompt", nlohmann::json())}, {"referenceArtifactId", reference}}),
                json::to_text(referenced ? nlohmann::json::array({reference}) : nlohmann::json::array()),
                final_path.string(), duration * 1000,
                json::to_text({{"aspectRatio", job.value("aspectRatio", nlohmann::json())},
                               {"audio", true},
                               {"durationSeconds", duration},
                               {"resolution", job.value("resolution", nlohmann::json())}}),
                json::to_text({{"mimeVerified", true},
                               {"readableSavedFile", true},
                               {"referencePreservationRequired", referenced},
                               {"reviewRequired", true}}),
                json::to_text({{"costCeilingUsd", ceiling},
                               {"costUnknown", true},
                               {"estimatedCostUsd", estimate},
                               {"requests", 1}}),
                static_cast<std::int64_t>(bytes.size()), hash, name,
                json::to_text({{"aiGenerated", true},
                               {"enteredByUser", false},
                               {"providerOperationId", operation},
                               {"referenceArtifactId", reference},
                               {"sourceType", referenced ? "ai_reference_video" : "ai_video_generation"}}),
                now));
            // A new version needs a new decision, so an earlier approval is cleared and the status
            // returns to review_required. COALESCE keeps the artifact's title when the job has
            // none.
            TRY(store::execute(connection,
                               "UPDATE creative_artifacts SET current_version_id=?2,approved_version_id=NULL,status="
                               "'review_required',title=COALESCE(?3,title),input_mode='generated',provenance_type="
                               "'ai_generated',original_filename=?4,mime_type='video/mp4',updated_at=?5 WHERE id=?1",
                               artifact_id, version_id, title_text, name, now));
            // A video finished after the user chose other content must not replace it.
            if (!changed)
                TRY(step_config::record_step_content_input(connection, worker_id, plan_step_id, step_type,
                                                           "generated", artifact_id));
            // selection_preserved is 1 when the user's other choice was kept and the video was
            // only added as an artifact, and 0 when the video became the step's content.
            TRY(store::execute(connection,
                               "UPDATE creative_generation_jobs SET status='completed',artifact_id=?2,updated_at=?3,"
                               "completed_at=?3,selection_preserved=?4 WHERE id=?1",
                               job_id, artifact_id, now, static_cast<std::int64_t>(changed ? 1 : 0)));
            TRY(store::execute(connection,
                               "UPDATE media_cost_reservations SET status='completed',updated_at=?2 WHERE id=?1",
                               reservation, now));
            // The commit is the last step of the lambda, so its failure is handled like that of
            // any statement before it.
            return transaction.commit();
        }();
        if (!saved) {
            // Without its rows the file would lie in the folder unlisted, so it is removed again.
            // The job keeps its status from before the transaction and can be refreshed again.
            std::filesystem::remove(final_path, ignored);
            return fail("The video finished but Tovik could not save its history: " + saved.error());
        }
    }
    return nlohmann::json{{"job", TRY(read_creative_generation_job(connection, job_id))},
                          {"content", TRY(step_config::load_step_content_input(connection, worker_id, plan_step_id))}};
}

}  // namespace

// Gives the price in dollars, or nothing for a model or resolution without a known rate, so that
// no video is started at a guessed price.
std::optional<double> video_generation_price(std::string_view model_id, std::string_view resolution, int seconds) {
    if (model_id != k_video_model_id)
        return std::nullopt;
    std::int64_t rate = 0;
    if (resolution == "720p")
        rate = k_video_720p_milli_usd_per_second;
    else if (resolution == "1080p")
        rate = k_video_1080p_milli_usd_per_second;
    else
        return std::nullopt;
    // Adds up whole thousandths of a dollar and divides once at the end, which avoids rounding on
    // the way. With a rate of 100 and an input share of 50, for instance, 4 seconds would give
    // 450, or 0.45 dollars.
    return static_cast<double>(rate * seconds + k_video_input_reservation_milli_usd) / 1000.0;
}

// Checks run from cheap to costly: the input first, then the price against the limit, then the
// database, the reference file and the credential. A refusal in any of them comes before a job
// exists or money is reserved.
Result<nlohmann::json> start_step_video_generation(const records::StartStepVideoGenerationInput& input) {
    if (input.provider_id.value_or("google") != "google" || input.model_id.value_or(std::string(k_video_model_id)) != k_video_model_id)
        return fail("Choose Gemini Omni 1.2 Flash for a new Google video.");
    JobPlan plan;
    plan.prompt = std::string(support::trim_white_space(input.prompt));
    // Counts decoded characters instead of bytes, so 4,000 letters of two bytes each still pass.
    // Trimming comes first, so a prompt of spaces counts as 0 and is refused.
    const std::size_t characters = support::decode_utf8(plan.prompt).size();
    if (characters < 1 || characters > 4000)
        return fail("Describe the video in 4,000 characters or fewer");
    plan.aspect_ratio = input.aspect_ratio.value_or("9:16");
    if (plan.aspect_ratio != "9:16" && plan.aspect_ratio != "16:9")
        return fail("Choose portrait or landscape video");
    plan.resolution = input.resolution.value_or("720p");
    if (plan.resolution != "720p" && plan.resolution != "1080p")
        return fail("Choose 720p or 1080p video");
    const std::int64_t duration = input.duration_seconds.value_or(4);
    if (duration != 4 && duration != 6 && duration != 8)
        return fail("Choose a 4, 6, or 8 second clip.");
    // The narrowing cast cannot lose anything, since only 4, 6 and 8 get this far.
    plan.duration = static_cast<int>(duration);
    const auto price = video_generation_price(k_video_model_id, plan.resolution, plan.duration);
    if (!price)
        return fail("Tovik has no verified price for that video configuration");
    plan.price = *price;
    plan.limit = input.max_cost_usd.value_or(0.75);
    // The finite test is needed for NaN, which is not less than 0 and not greater than 0 either:
    // it would pass both comparisons and act as no limit.
    if (!std::isfinite(plan.limit) || plan.limit < 0)
        return fail("Choose a valid per-video limit or select No limit.");
    // A price equal to the limit passes. With the default limit of 0.75, a price of 0.90 is
    // refused, while a limit of 0 skips the comparison.
    if (plan.limit > 0 && plan.price > plan.limit)
        return fail("This video is estimated at $" + two_decimals(plan.price) + ", above the $" +
                    two_decimals(plan.limit) +
                    " limit. Choose a shorter or lower-resolution clip, or explicitly raise the limit.");
    auto connection = TRY(store::open_database());
    std::optional<VideoReference> reference;
    if (input.reference_artifact_id)
        reference = TRY(load_video_reference(connection, *input.reference_artifact_id, input.worker_id));
    const ai::MediaProviderCredential account =
        TRY(ai::resolve_media_provider_credential("google", input.credential_reference, "video_generation"));
    std::string body = build_video_interaction_request(plan.prompt, reference ? &*reference : nullptr,
                                                       plan.aspect_ratio, plan.resolution, plan.duration);
    const std::string duration_text = std::to_string(plan.duration);
    const std::string reference_hash = reference ? support::sha1_hex(reference->bytes) : std::string();
    // Two requests alike in all these parts get the same fingerprint. The reference counts by its
    // content rather than its id, and a different request key sets otherwise equal requests apart.
    const std::string fingerprint = sha1_hex_of_parts(
        {"google", account.connection_id, k_video_model_id, plan.prompt, plan.aspect_ratio, plan.resolution,
         duration_text, reference_hash, input.request_key ? std::string_view(*input.request_key) : std::string_view()});
    return create_video_generation_job(connection, input, account, plan, fingerprint, std::move(body));
}

// Asks Google once about an open job and acts on the answer; it does not wait or repeat, so the
// caller decides when to ask again.
Result<nlohmann::json> refresh_step_video_generation(const records::VideoGenerationJobRequest& request,
                                                     const GoogleFileHosts& hosts) {
    auto connection = TRY(store::open_database());
    const nlohmann::json job = TRY(read_creative_generation_job(connection, request.job_id));
    const nlohmann::json status = job.at("status");
    // Failed and completed jobs are final, and a submission_unknown job has no confirmed request
    // to ask about, so none of them causes a call to Google.
    if (status == "failed" || status == "completed" || status == "submission_unknown")
        return nlohmann::json{{"job", job}};
    // Reads one text column of the job; a missing row and a NULL value both come back as nothing.
    auto column = [&](const char* sql) -> Result<std::optional<std::string>> {
        auto value = TRY(store::query_row(connection, sql, [](const store::Row& r) { return r.optional_text(0); },
                                          request.job_id));
        return value ? *value : std::nullopt;
    };
    const std::string credential =
        TRY(column("SELECT credential_reference FROM creative_generation_jobs WHERE id=?1")).value_or("");
    const std::string operation =
        TRY(column("SELECT provider_operation_id FROM creative_generation_jobs WHERE id=?1")).value_or("");
    const std::optional<std::string> reservation =
        TRY(column("SELECT cost_reservation_id FROM creative_generation_jobs WHERE id=?1"));
    // Uses the provider and credential stored with the job, so the question goes out under the
    // account that submitted the video.
    const ai::MediaProviderCredential account = TRY(ai::resolve_media_provider_credential(
        job.at("providerId").get<std::string>(), credential, "video_generation"));
    // Done before the network call, so a problem with the folder shows up before a large video is
    // fetched.
    TRY(prepare_content_folder());

    const std::string model = job.at("modelId").get<std::string>();
    std::string path;
    // The model decides the form of the saved id. "operations/" is 11 characters long, so from
    // "operations/abc" the check sees "abc". The id is checked again although it was saved
    // earlier, because it is joined into the address of a request that carries the key.
    if (model == k_video_model_id && is_valid_interaction_id(operation))
        path = "interactions/" + operation;
    else if (model == "veo-3.1-lite-generate-preview" && operation.starts_with("operations/") &&
             is_valid_interaction_id(std::string_view(operation).substr(11)))
        path = operation;
    else
        return fail("The saved video request has an invalid provider identifier.");
    std::string base = account.base_url;
    while (base.ends_with('/'))
        base.pop_back();
    platform::http::HttpRequest status_request;
    status_request.method = platform::http::HttpMethod::Get;
    status_request.url = base + "/" + path;
    status_request.headers = {{"x-goog-api-key", account.api_key}, {"Api-Revision", "2026-05-20"}};
    status_request.timeout = std::chrono::seconds(90);
    status_request.max_body_bytes = k_status_answer_limit + 1;
    platform::http::HttpOutcome outcome = platform::http::send_http_request(status_request);
    // Must come before the move into video_answer, which does not tell an oversized body from a
    // missing answer.
    if (const auto* error = std::get_if<platform::http::HttpTransportError>(&outcome); error && error->body_too_large)
        return fail("The video response exceeds Tovik\u2019s size limit.");
    // The status of an answer whose head came whole decides first, even when its body
    // broke off afterwards; only no answer at all leaves the request unchecked.
    const std::optional<VideoAnswer> reply = video_answer(std::move(outcome));
    if (!reply)
        return fail("Could not check the video. You can check this request again.");
    const std::uint16_t http_status = reply->response.status;
    // A 404 is final and closes the job. It needs only the status, so it counts even if the body
    // broke off.
    if (http_status == 404)
        return fail_job(connection, request.job_id, reservation, "The provider no longer has this video request.");
    if (http_status < 200 || http_status > 299) {
        // Any other error status leaves the job open. An unreadable or oversized error body is
        // dropped, and the message is then built from the status alone.
        const std::string text = read_video_response_body(*reply, k_video_error_answer_limit).value_or("");
        return fail(std::string(
            ai::provider_failure_message(ai::parse_provider_error_body(http_status, support::to_valid_utf8(text)))));
    }
    // Here the body is needed, so one that broke off ends as a failure with the job unchanged.
    const std::string text = TRY(read_video_response_body(*reply, k_status_answer_limit));
    auto answer = json::parse(text);
    if (!answer || !answer->is_object())
        return fail("The saved video's status was unreadable. Check progress again.");
    // The two models answer in different shapes; both readers reduce theirs to the same
    // PollOutcome, so the code below need not know the model.
    const PollOutcome poll = model == k_video_model_id ? TRY(read_interaction_answer(*answer, operation, account.api_key, hosts))
                                                       : TRY(read_operation_answer(*answer, account.api_key, hosts));
    switch (poll.kind) {
    case PollOutcome::Kind::running:
        // The status guard keeps a slow "still running" answer from reopening a job that another
        // refresh has finished meanwhile.
        TRY(store::execute(connection,
                           "UPDATE creative_generation_jobs SET status='running',updated_at=?2 WHERE id=?1 AND status "
                           "IN ('queued','running')",
                           request.job_id, store::now_ms()));
        return nlohmann::json{{"job", TRY(read_creative_generation_job(connection, request.job_id))}};
    case PollOutcome::Kind::failed: return fail_job(connection, request.job_id, reservation, poll.sentence);
    case PollOutcome::Kind::video: break;
    }
    return save_finished_video(connection, request.job_id, poll.video, operation, reservation);
}

}  // namespace tovik::creative
