# Read by CTest, after every test of the build is known: the longest tests with about the
# seconds each takes in a full run on a two-core machine. CTest starts tests in descending
# order of COST; without it, a fresh build folder (which has no measured times yet) starts
# them in the order they are declared and may begin a one-minute test near the end, when
# nothing is left to run beside it. Once a run has measured the tests, CTest orders them by
# its own figures instead. Only the order matters, so a rough figure serves. CTest passes
# over a name that names no test: a renamed test must be renamed in this table too.
# The figures are those of every test of four seconds or more in the test phase of
# ./tovik.sh test under `taskset -c 0,1` beside a disk writer. A parameterised test's name
# ends with its parameter as GoogleTest prints it ("  # GetParam() = Backup"), so the case
# tables of long tests print each case as its name: the bytes of an object, which GoogleTest
# prints otherwise, differ from one build to the next.
set(tovik_test_costs
  # The tests with an X server of their own, each on a display of its own; the longest wait
  # for real one-minute limits or end the real window round after round.
  browser_pane_tests.WebsiteAnswersTest 160
  pages.desktop_end_ways 112
  pages.desktop_scheduled_close 110
  website_action_tests.PageActionsAcrossARestart 73
  website_action_tests.WebsiteActionsTest 46
  pages.desktop 30
  browser_pane_tests.LiveRunPaneTest 29
  browser_pane_tests.WebsitePaneTest 27
  pages.desktop_end 26
  gtk_shell_tests 11
  browser_pane_tests.RunContinuationTest 6
  browser_pane_tests.PageCollectorsTest 5
  browser_pane_tests.IdlePanes 5
  pages.desktop_close 4
  browser_pane_tests.JobSearchRunTest 4
  # The page tests, in slots of their own under ./tovik.sh (below).
  pages.home-large-store 105
  pages.creator 105
  pages.plan-drafts 69
  pages.plan-editing 58
  pages.creator-sources 49
  pages.marketing-media 38
  pages.tasks 33
  pages.node-settings 31
  pages.marketing 27
  pages.marketplace-workspaces 27
  pages.marketplace-hosted 24
  pages.dialogs 24
  pages.run-evidence 24
  pages.job-search 21
  pages.task-editor 21
  pages.plan-item-chain 20
  pages.runs 19
  pages.native-controls 18
  pages.creator-first-runs 16
  pages.library 14
  pages.marketing-runs 13
  pages.library-adoption 13
  pages.settings 13
  pages.message-drafts 13
  pages.node-proposals 12
  pages.career-library 12
  pages.marketing-delivery 12
  pages.notices 11
  pages.boot 11
  pages.browser_controls 11
  pages.navigation 11
  pages.updates 10
  pages.listing-checks 10
  pages.creative-updates 10
  pages.job-queue 9
  pages.listing-assistant 9
  pages.questions 9
  pages.task_callable 8
  pages.campaigns 8
  pages.updates-marketing 8
  pages.update-kinds 8
  pages.marketplace-import 8
  pages.home 7
  pages.runs-tab 7
  pages.updates-from-runs 7
  pages.library-packs 6
  pages.outside-links 6
  pages.handoff-reminders 5
  pages.library-source 5
  pages.run-reading-list 5
  pages.minimum_window 5
  pages.ai_accounts 5
  pages.step_ai_accounts 5
  pages.rental-starters 4
  pages.ai_inspector 4
  # The program tests; those that mostly wait for other processes (a held store, a restore
  # left for later) are as long as they wait, and so go early too, and their waiting is spent
  # beside other work.
  StoreWatchUnderFailingAllocation.AChangeAfterAnyFailedAllocationOfALookIsStillReported 64
  RunCarriers.EveryToolCarrierCarriesItsRunThroughAnotherProgramsHold 50
  RunCarriers.AToolCarriesItsRunToTheEndBesideAnotherProgramsLongHold 47
  StoppedStart.CallsBesideAToolCallStoppedAtEachMomentEndWithinOneBusyTimeout 38
  PageHostCarrier.ALiveRunItCarriesGoesOnThroughAnotherProgramsHold 8
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/RestoreRequest  # GetParam() = RestoreRequest]] 46
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/LiveRun  # GetParam() = LiveRun]] 44
  WritersInTurn.CallsBesideAProcessStoppedInsideItsStartEachEndWithinOneBusyTimeout 40
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/OpenSslSetUp  # GetParam() = OpenSslSetUp]] 35
  RestoreBesideProcesses.TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside 35
  DesktopGuests.TwentyWindowedStartsBesideFourLoopsOfWritingCallsEachOpenAboutAsFastAsAlone 33
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Backup  # GetParam() = Backup]] 30
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/BackgroundAdvance  # GetParam() = BackgroundAdvance]] 28
  ProgramTest.AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun 26
  StoreUpgradeNotice.AStartBesideAProgramHoldingTheStoreSaysSoKeepsWaitingAndOpensOnceItIsFree 25
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Run  # GetParam() = Run]] 24
  DocumentExport.EveryWellFormedResumeUpToTheLargestIsExportedAndHostileMarkupIsRefused 24
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Answer  # GetParam() = Answer]] 23
  SharedLibraryMemory.EveryFailedAllocationOfAFirstOpenAnswersTheMemorySentence 22
  StoreEdges.TheLogComesBackWithinItsLimitAndTheStoreFileAloneHoldsTheLastSave 19
  IdleMemory.TheStoresLogIsEmptiedAtAnIdleMomentOnceAnotherProgramsReaderHasEnded 18
  ProgramTest.SigtermAtAnyMomentOfAStartEndsItWithCodeZero 18
  PageHostUnderShortage.ARequestMetByShortageIsAnsweredOnceMemoryReturns 17
  DesktopStart.AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing 17
  WritersInTurn.CallsStartedTogetherBesideAProcessStoppedInItsDrawEachEndWithinOneBusyTimeout 16
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/MarketingSource  # GetParam() = MarketingSource]] 16
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRunOfAPlan  # GetParam() = ValidationRunOfAPlan]] 15
  ScopedWebsiteStep.AStepInsideTheGroupsWebsitesPassesTheCheck 15
  PageHostUnderShortage.ALiveRunMetByShortageIsEndedByItsOwnProcessOnceMemoryReturns 14
  WritersInTurn.ALongRunBesideTwoWritingLoopsAndAShortRunFromAThirdProcess 14
  ProgramTest.SigtermEndsAWindowCarryingLongRunsAtOnce 13
  WindowStoreWaitTest.NoCommandHoldsTheMainLoopOrAStoreFreeCallWhileAnotherProcessHoldsTheStore 13
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/Backup  # GetParam() = Backup]] 13
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Resume  # GetParam() = Resume]] 12
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Picture  # GetParam() = Picture]] 12
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/BeforeMain  # GetParam() = BeforeMain]] 11
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/WordExport  # GetParam() = WordExport]] 11
  WindowStoreWaitTest.TheLastAddressEnteredIsThePageThatStaysWhileAnotherProcessHoldsTheStore 10
  InterruptedUpgradeTest.AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt 10
  RunCarriers.TheRunOfAKilledToolIsRepairedByTheNextStartOrRead 9
  DesktopGuests.AToolBesideTheWindowWhoseStoreGainsASecondNameUnderItsRunExitsOneSayingWhy 20
  DesktopGuests.AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning 9
  StoreEdges.SavesQueuedBesideAnotherProgramsLockEachEndWithinTheirBusyTimeout 9
  LinkedDataFolder.ARestoreWaitsForAToolInsideTheStoreThroughALinkedFolder 9
  FullDiskProcesses.TwoRunsThatMeetTheFullDiskTogetherBothStandEnded 9
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Setting  # GetParam() = Setting]] 9
  [[Writes/WriterTurnUnderFailingAllocation.EachFailureAnswersAndLeavesNothingHeldOrOpen/AConnectionOpenedGivenItsTimeoutAndWrittenThrough  # GetParam() = AConnectionOpenedGivenItsTimeoutAndWrittenThrough]] 9
  TurnQueue.ManyWaitersAtOnceEachComeInOrderWithoutLongWaits 8
  StoreUpgradeNotice.APersonWhoQuitsTheWaitForAHeldStoreEndsTheStartAtOnce 8
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRun  # GetParam() = ValidationRun]] 8
  DesktopRunRepair.ARunWhoseToolRanOutOfMemoryForGoodFailsAtTheWindowsNextLookAtTheStore 8
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/UpToTheFirstWrite  # GetParam() = UpToTheFirstWrite]] 8
  InvokeUnderLimit.EachCallAnswersOrSaysTheSentence 8
  MediaCommandsTest.VideoPreviewsAreBoundedForTheWindow 7
  RunCarriers.FourStartsOfOneWorkerAtOnceMakeExactlyOneRun 7
  InvokeStoreUse.ACallBesideAWindowsLongUpgradeWaitsForTheWindowsStartAndAnswers 7
  StoreChangeWatch.ReportsWhatOtherProcessesCommitAndNothingElse 7
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Worker  # GetParam() = Worker]] 7
  [[Runs/InvokeRunEnd.ARunEndedByLastingShortageIsFailedWithTheMemorySentence/LiveRun  # GetParam() = LiveRun]] 6
  StoreEdges.AnAgentServersCallBesideAnotherProgramsLockAnswersBusyWithinItsBusyTimeout 6
  RunCarriers.AReadBesideAnotherProgramsWriteLockLeavesTheRepairForLater 6
  DocumentExport.RunningOutOfMemoryOnTheWayIsAFailedAllocationNeverASignal 6
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/PictureImport  # GetParam() = PictureImport]] 6
  MarketingPublicationTest.TheHandoffListReadsBesideAnotherProcessesWrite 6
  InstanceLockTest.AGuestWaitsForAnotherGuestsStartAtMostItsBound 6
  InvokeStoreUse.ACallRemovesTheRunEndNotesOfRunsThatStandEnded 6
  DocxDownloads.ASaveKilledAtAnyMomentLeavesNoTemporaryFile 6
  [[Weeks/SimulatedWeekOfClockChanges.EveryWorkerStartsExactlyAtEachOccurrence/AutumnBerlinAndNewYorkGoBack  # GetParam() = AutumnBerlinAndNewYorkGoBack]] 5
  StoreEdges.ASaveBesideAStoppedHolderEndsWithinItsBusyTimeout 5
  DesktopRunRepair.ARunWhoseToolWasKilledFailsSoonAndFreesItsWorker 5
  [[Exports/InvokeExport.AFailedExportLeavesNoEmptyDownloadsFolder/WordExport  # GetParam() = WordExport]] 5
  WritersInTurn.ASaveBesideAProcessHeldInsideItsDrawEndsWithinTheBusyTimeout 5
  WriteAheadLog.AWritersWholeWaitBesideAStoppedHolderIsItsConnectionsBusyTimeout 5
  CryptoSetUpUnderFailingAllocation.EachFailureAnswersAsMemoryThatRanOutNeverASignal 5
  WindowStoreWaitTest.TheWindowGoesOnWhileAWriteWaitsForAnotherProcessesLock 5
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/TaskPage  # GetParam() = TaskPage]] 5
  [[Weeks/SimulatedWeekOfClockChanges.EveryWorkerStartsExactlyAtEachOccurrence/SpringBerlinForwardSydneyBack  # GetParam() = SpringBerlinForwardSydneyBack]] 5
  DesktopSmoke.WorkspaceWindowOpensBootsAndIsPhotographed 5
  DocxPackage.AnArchiveWriterOutOfMemoryAnswersTheMemorySentence 5
  DesktopScheduler.TheProgramPlansADueCampaignSlotAndMakesADueHandoffReadyByItself 5
  [[Runs/InvokeRunEnd.ARunEndedByLastingShortageIsFailedWithTheMemorySentence/Run  # GetParam() = Run]] 5
  RestoreLeftForLater.EveryProcessBesideItGoesOnWithTheCurrentDataUntilNobodyIsInside 4
  SetupTest.TheSchedulerItStartsDoesTheWorkOfEveryPassBeforeAnyCommand 4
  FreeRoom/FullDiskRuns.NoRunStandsRunningOnceItsProcessHasEnded/3000 4)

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
