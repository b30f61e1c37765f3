# Read by CTest, after every test of the build is known: the longest tests with about the
# seconds each takes in a full run on a two-core machine. CTest starts tests in descending
# order of COST; without it, a fresh build folder (which has no measured times yet) starts
# them in the order they are declared and may begin a one-minute test near the end, when
# nothing is left to run beside it. Once a run has measured the tests, CTest orders them by
# its own figures instead. Only the order matters, so a rough figure serves. CTest passes
# over a name that names no test: a renamed test must be renamed in this table too.
# The figures are those of a fresh clone's ./tovik.sh test under `taskset -c 0,1`, but the
# memory sweeps': they sample their points now, and theirs are from a run on fifteen cores,
# doubled. A parameterised test's name ends with its parameter as GoogleTest prints it
# ("  # GetParam() = Backup"); one whose parameter prints as the bytes of an object (and so
# differs from run to run) cannot be named here.
set(tovik_test_costs
  # The tests with an X server of their own, each on a display of its own; the longest wait
  # for real one-minute limits or end the real window round after round.
  pages.desktop_end_ways 130
  browser_pane_tests.WebsiteAnswersTest 95
  website_action_tests.PageActionsAcrossARestart 75
  website_action_tests.WebsiteActionsTest 57
  pages.desktop 47
  browser_pane_tests.WebsitePaneTest 40
  browser_pane_tests.LiveRunPaneTest 40
  pages.desktop_end 30
  # The page tests, in slots of their own under ./tovik.sh (below).
  pages.marketing 54
  pages.creator 150
  pages.creator-sources 45
  pages.home-large-store 120
  pages.tasks 41
  pages.node-settings 39
  pages.marketplace-workspaces 39
  pages.marketing-media 35
  pages.marketplace-hosted 35
  pages.dialogs 32
  pages.plan-editing 38
  pages.plan-item-chain 26
  pages.task-editor 29
  pages.message-drafts 21
  pages.native-controls 21
  pages.runs 17
  pages.update-kinds 21
  pages.career-library 18
  pages.library 22
  # The program tests; those that mostly wait for other processes (a held store, a restore
  # left for later) go early too, so that their waiting is spent beside other work.
  DesktopGuests.TwentyWindowedStartsBesideFourLoopsOfWritingCallsEachOpenAboutAsFastAsAlone 31
  ProgramTest.AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun 21
  ProgramTest.SigtermAtAnyMomentOfAStartEndsItWithCodeZero 28
  ProgramTest.SigtermEndsAWindowCarryingLongRunsAtOnce 20
  DesktopStart.AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing 19
  ScopedWebsiteStep.AStepInsideTheGroupsWebsitesPassesTheCheck 15
  DesktopGuests.AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning 6
  WindowStoreWaitTest.NoCommandHoldsTheMainLoopOrAStoreFreeCallWhileAnotherProcessHoldsTheStore 13
  DesktopRunRepair.ARunWhoseToolWasKilledFailsAtTheNextTickAndFreesItsWorker 9
  WindowStoreWaitTest.TheLastAddressEnteredIsThePageThatStaysWhileAnotherProcessHoldsTheStore 11
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/MarketingSource  # GetParam() = MarketingSource]] 4
  DocumentExport.EveryWellFormedResumeUpToTheLargestIsExportedAndHostileMarkupIsRefused 44
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRunOfAPlan  # GetParam() = ValidationRunOfAPlan]] 9
  InvokeUnderLimit.EachCallAnswersOrSaysTheSentence 22
  RestoreBesideProcesses.TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside 32
  InterruptedUpgradeTest.AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt 14
  StoreUpgradeNotice.AStartBesideAProgramHoldingTheStoreSaysSoKeepsWaitingAndOpensOnceItIsFree 26
  WritersInTurn.SavesBesideTwoProcessesListingAHundredThousandTasks 26
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/BackgroundAdvance  # GetParam() = BackgroundAdvance]] 18
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRun  # GetParam() = ValidationRun]] 7
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/LiveRun  # GetParam() = LiveRun]] 36
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Backup  # GetParam() = Backup]] 25
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/MarketingSource  # GetParam() = MarketingSource]] 13
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Worker  # GetParam() = Worker]] 8
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Setting  # GetParam() = Setting]] 6
  DocumentExport.RunningOutOfMemoryOnTheWayIsAFailedAllocationNeverASignal 8
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/Backup  # GetParam() = Backup]] 10
  WritersInTurn.ALongRunBesideTwoWritingLoopsAndAShortRunFromAThirdProcess 4
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/WritingCommand  # GetParam() = WritingCommand]] 2
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ResumeImport  # GetParam() = ResumeImport]] 2
  MediaCommandsTest.VideoPreviewsAreBoundedForTheWindow 9
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ProfileFacts  # GetParam() = ProfileFacts]] 2
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/PictureImport  # GetParam() = PictureImport]] 5
  StoreWatchUnderFailingAllocation.AChangeAfterAnyFailedAllocationOfALookIsStillReported 8
  StoreUpgradeNotice.APersonWhoQuitsTheWaitForAHeldStoreEndsTheStartAtOnce 8
  DocxPackage.AnArchiveWriterOutOfMemoryAnswersTheMemorySentence 6
  InvokeStoreUse.ACallBesideAWindowsLongUpgradeWaitsForTheWindowsStartAndAnswers 7
  StoreChangeWatch.ReportsWhatOtherProcessesCommitAndNothingElse 7
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ProfileBinding  # GetParam() = ProfileBinding]] 2)

while(tovik_test_costs)
  list(POP_FRONT tovik_test_costs name seconds)
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endwhile()

# ./tovik.sh test gives the page tests slots of their own, one per core, which its resource
# file names "page_test_slots" (TOVIK_PAGE_TEST_SLOTS says the run has that file), and each
# page test then counts as one processor.
# As two processors each, they waited while the program tests took every processor that
# came free one at a time, until none of those was left: on two cores they ran only at the
# end, two at a time, after a last minute in which a few program tests waiting on other
# processes kept the cores half idle. In slots of their own they start in order of COST
# beside the program tests from the first minute on. A run without the resource file (a
# ctest by hand) keeps them at two processors each, and CTest ignores their slots.
if(DEFINED ENV{TOVIK_PAGE_TEST_SLOTS} AND tovik_page_tests)
  set_tests_properties(${tovik_page_tests} PROPERTIES PROCESSORS 1 RESOURCE_GROUPS page_test_slots:1)
endif()
