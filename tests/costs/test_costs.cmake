# Read by CTest, after every test of the build is known: the longest tests with about the
# seconds each takes in a full run on a two-core machine. CTest starts tests in descending
# order of COST; without it, a fresh build folder (which has no measured times yet) starts
# them in the order they are declared and may begin a one-minute test near the end, when
# nothing is left to run beside it. Once a run has measured the tests, CTest orders them by
# its own figures instead. Only the order matters, so a rough figure serves. CTest passes
# over a name that names no test: a renamed test must be renamed in this table too.
# The figures are those of every test of four seconds or more in the test phase of
# ./tovik.sh test on two cores beside a disk writer, the longer of two runs on a machine
# whose other cores were busy (a test stopped at its time limit counts as that limit): a
# test missing here starts after every listed one, so a new long test that is not added
# may start in the run's last minute and end it alone. A parameterised test's name
# ends with its parameter as GoogleTest prints it ("  # GetParam() = Backup"), so the case
# tables of long tests print each case as its name: the bytes of an object, which GoogleTest
# prints otherwise, differ from one build to the next.
set(tovik_test_costs
  # The tests with an X server of their own, each on a display of its own; the longest wait
  # for real one-minute limits or end the real window round after round.
  browser_pane_tests.WebsiteAnswersTest 189
  website_action_tests.WebsiteActionsTest 95
  pages.desktop_scheduled_close 45
  pages.desktop_end_ways 65
  browser_pane_tests.PageProcessEndTest 65
  website_action_tests.PageActionsAcrossARestart 60
  pages.desktop 61
  browser_pane_tests.LiveRunPaneTest 45
  browser_pane_tests.WebsitePaneTest 30
  pages.desktop_end 26
  gtk_shell_tests 9
  browser_pane_tests.IdlePanes 8
  browser_pane_tests.RunContinuationTest 7
  browser_pane_tests.PageCollectorsTest 7
  browser_pane_tests.PrintingPageEndsOnSigterm 6
  browser_pane_tests.JobSearchRunTest 6
  pages.desktop_close 5
  browser_pane_tests.OutsideLinksTest 4
  # The page tests, in slots of their own under ./tovik.sh (below).
  pages.home-large-store 45
  pages.creator-sources 45
  pages.creator 40
  pages.plan-drafts 65
  pages.marketing 34
  pages.plan-editing 32
  pages.plan-item-chain 25
  pages.marketplace-workspaces 24
  pages.task-editor 24
  pages.tasks 22
  pages.dialogs 22
  pages.marketplace-hosted 21
  pages.marketing-media 20
  pages.runs 19
  pages.node-settings 19
  pages.run-evidence 19
  pages.library 14
  pages.message-drafts 14
  pages.native-controls 14
  pages.updates 13
  pages.update-kinds 13
  pages.task_callable 12
  pages.settings 12
  pages.job-search 12
  pages.creator-first-runs 12
  pages.browser_controls 12
  pages.questions 11
  pages.notices 11
  pages.creative-updates 11
  pages.outside-links 11
  pages.career-library 10
  pages.updates-marketing 10
  pages.node-proposals 10
  pages.marketing-runs 9
  pages.boot 9
  pages.runs-tab 8
  pages.job-queue 8
  pages.listing-assistant 8
  pages.updates-newest 8
  pages.updates-from-runs 8
  pages.library-packs 8
  pages.listing-checks 8
  pages.marketing-delivery 8
  pages.ai_accounts 7
  pages.library-source 7
  pages.library-adoption 7
  pages.campaigns 7
  pages.ai_inspector 6
  pages.run-reading-list 6
  pages.step_ai_accounts 6
  pages.rental-starters 6
  pages.employer-board-upgrade 6
  pages.website_sessions 6
  pages.home 5
  pages.handoff-reminders 5
  pages.navigation 5
  pages.recovery 4
  pages.step_ai_settings 4
  pages.minimum_window 4
  # The program tests; those that mostly wait for other processes (a held store, a restore
  # left for later) are as long as they wait, and so go early too, and their waiting is spent
  # beside other work.
  RunCarriers.EveryToolCarrierCarriesItsRunThroughAnotherProgramsHold 50
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/LiveRun  # GetParam() = LiveRun]] 154
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/OpenSslSetUp  # GetParam() = OpenSslSetUp]] 102
  RunCarriers.AToolCarriesItsRunToTheEndBesideAnotherProgramsLongHold 35
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/RestoreRequest  # GetParam() = RestoreRequest]] 81
  WritersInTurn.CallsBesideAProcessStoppedInsideItsStartEachEndWithinOneBusyTimeout 75
  StoreWatchUnderFailingAllocation.AChangeAfterAnyFailedAllocationOfALookIsStillReported 65
  StoreEdges.TheLogComesBackWithinItsLimitAndTheStoreFileAloneHoldsTheLastSave 64
  RestoreBesideProcesses.TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside 27
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Run  # GetParam() = Run]] 57
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/BackgroundAdvance  # GetParam() = BackgroundAdvance]] 53
  WritersInTurn.ALongRunBesideTwoWritingLoopsAndAShortRunFromAThirdProcess 53
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Backup  # GetParam() = Backup]] 51
  IdleMemory.TheStoresLogIsEmptiedAtAnIdleMomentOnceAnotherProgramsReaderHasEnded 50
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Answer  # GetParam() = Answer]] 49
  ProgramTest.AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun 46
  StoppedStart.CallsBesideAToolCallStoppedAtEachMomentEndWithinOneBusyTimeout 44
  [[Writes/WriterTurnUnderFailingAllocation.EachFailureAnswersAndLeavesNothingHeldOrOpen/AConnectionOpenedGivenItsTimeoutAndWrittenThrough  # GetParam() = AConnectionOpenedGivenItsTimeoutAndWrittenThrough]] 34
  RunCarriers.AToolWhoseStoreGainsASecondNameUnderItsRunExitsOneSayingWhy 29
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/BeforeMain  # GetParam() = BeforeMain]] 29
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Picture  # GetParam() = Picture]] 27
  StoreUpgradeNotice.AStartBesideAProgramHoldingTheStoreSaysSoKeepsWaitingAndOpensOnceItIsFree 26
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Resume  # GetParam() = Resume]] 25
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/MarketingSource  # GetParam() = MarketingSource]] 25
  DesktopGuests.TwentyWindowedStartsBesideFourLoopsOfWritingCallsEachOpenAboutAsFastAsAlone 25
  PageHostUnderShortage.ALiveRunMetByShortageIsEndedByItsOwnProcessOnceMemoryReturns 23
  AgentServerUnderShortage.ARequestThatArrivesInAShortageIsAnsweredAndTheServerGoesOn 25
  PageHostUnderShortage.AValidationRunMetByShortageIsEndedByItsOwnProcessOnceMemoryReturns 18
  RunCarriers.TheRunOfAKilledToolIsRepairedByTheNextStartOrRead 21
  [[Runs/InvokeRunEnd.ACallUnderShortageEndsItsOwnRunBeforeItExits/LiveRun  # GetParam() = LiveRun]] 21
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRunOfAPlan  # GetParam() = ValidationRunOfAPlan]] 21
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/WordExport  # GetParam() = WordExport]] 19
  DocumentExport.EveryWellFormedResumeUpToTheLargestIsExportedAndHostileMarkupIsRefused 19
  PageHostUnderShortage.ARequestMetByShortageIsAnsweredOnceMemoryReturns 19
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Worker  # GetParam() = Worker]] 17
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRun  # GetParam() = ValidationRun]] 17
  PageHostCarrier.ALiveRunItCarriesGoesOnThroughAnotherProgramsHold 17
  WritersInTurn.CallsStartedTogetherBesideAProcessStoppedInItsDrawEachEndWithinOneBusyTimeout 16
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/PictureImport  # GetParam() = PictureImport]] 16
  DesktopStart.AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing 16
  ScopedWebsiteStep.AStepInsideTheGroupsWebsitesPassesTheCheck 15
  [[Parts/InvokeStart.AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence/UpToTheFirstWrite  # GetParam() = UpToTheFirstWrite]] 15
  DesktopGuests.AToolBesideTheWindowWhoseStoreGainsASecondNameUnderItsRunExitsOneSayingWhy 15
  ProgramTest.SigtermAtAnyMomentOfAStartEndsItWithCodeZero 14
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/Backup  # GetParam() = Backup]] 13
  ProgramTest.SigtermEndsAWindowCarryingLongRunsAtOnce 13
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Setting  # GetParam() = Setting]] 13
  WindowStoreWaitTest.NoCommandHoldsTheMainLoopOrAStoreFreeCallWhileAnotherProcessHoldsTheStore 13
  SharedLibraryMemory.EveryFailedAllocationOfAFirstOpenAnswersTheMemorySentence 12
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/MarketingSource  # GetParam() = MarketingSource]] 11
  DesktopGuests.AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning 10
  [[Commands/InvokeEnd.ShortageFromJustBeforeTheFirstThreadIsAnsweredAndLeavesNothingBehind/Answer  # GetParam() = Answer]] 10
  WindowStoreWaitTest.TheLastAddressEnteredIsThePageThatStaysWhileAnotherProcessHoldsTheStore 10
  StoreEdges.SavesQueuedBesideAnotherProgramsLockEachEndWithinTheirBusyTimeout 9
  [[Runs/InvokeRunEnd.ACallUnderShortageEndsItsOwnRunBeforeItExits/Run  # GetParam() = Run]] 9
  FullDiskLongLived.TwoLongLiveRunsThatMeetTheFullDiskEndOnceRoomIsBack 8
  DesktopUnderShortage.AShortageFromAMomentOfTheStartOnNeverEndsTheWindowByTerminate 5
  RunCarriers.FourStartsOfOneWorkerAtOnceMakeExactlyOneRun 9
  InvokeWork.EveryLocalRunStartedThroughTheToolCompletesBeforeItExits 9
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/TaskPage  # GetParam() = TaskPage]] 9
  StoreUpgradeNotice.APersonWhoQuitsTheWaitForAHeldStoreEndsTheStartAtOnce 9
  DesktopRunRepair.ARunWhoseToolRanOutOfMemoryForGoodIsFailedByTheToolBeforeItExits 9
  [[Exports/InvokeExport.AFailedExportLeavesNoEmptyDownloadsFolder/WordExport  # GetParam() = WordExport]] 8
  TurnQueue.ManyWaitersAtOnceEachComeInOrderWithoutLongWaits 8
  CandidateImport.AnImportKilledAnywhereLeavesItsProfileWholeOrAbsentAfterTheNextStart 8
  FullDiskProcesses.TwoRunsThatMeetTheFullDiskTogetherBothStandEnded 8
  LinkedDataFolder.ARestoreWaitsForAToolInsideTheStoreThroughALinkedFolder 8
  RunCarriers.ALongLocalRunSurvivesTheStartOfAnotherTool 8
  StoreChangeWatch.ReportsWhatOtherProcessesCommitAndNothingElse 7
  InvokeStoreUse.ACallBesideAWindowsLongUpgradeWaitsForTheWindowsStartAndAnswers 7
  RunCarriers.AReadBesideAnotherProgramsWriteLockLeavesTheRepairForLater 7
  [[Writes/InvokeCommits.OnceTheCallHasEndedUnderLastingShortageTheStoreFileAloneHoldsEveryCommit/LiveRun  # GetParam() = LiveRun]] 7
  InterruptedUpgradeTest.AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt 7
  ConcurrentInvocations.TwentyResumeImportsAtOnceEachKeepTheirFile 7
  MarketingPublicationTest.TheHandoffListReadsBesideAnotherProcessesWrite 7
  InvokeStoreUse.ACallRemovesTheRunEndNotesOfRunsThatStandEnded 7
  DesktopRunRepair.ATaskWhoseToolWasKilledRunsAgainAtOnce 7
  StoreEdges.AnAgentServersCallBesideAnotherProgramsLockAnswersBusyWithinItsBusyTimeout 7
  StoreEdges.ASaveBesideAStoppedHolderEndsWithinItsBusyTimeout 7
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/ReadingCommand  # GetParam() = ReadingCommand]] 7
  DocxDownloads.ASaveKilledAtAnyMomentLeavesNoTemporaryFile 6
  DocxPackage.AnArchiveWriterOutOfMemoryAnswersTheMemorySentence 6
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/JobDocuments  # GetParam() = JobDocuments]] 6
  SharedClockIds.CallsInOneMillisecondEachGetRecordsOfTheirOwn 6
  [[Writes/WriterTurnUnderFailingAllocation.EachFailureAnswersAndLeavesNothingHeldOrOpen/TheFirstWriteOfAProcess  # GetParam() = TheFirstWriteOfAProcess]] 6
  InstanceLockTest.AGuestWaitsForAnotherGuestsStartAtMostItsBound 6
  DocumentExport.RunningOutOfMemoryOnTheWayIsAFailedAllocationNeverASignal 6
  RestoreLeftForLater.EveryProcessBesideItGoesOnWithTheCurrentDataUntilNobodyIsInside 6
  [[Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ResumeImport  # GetParam() = ResumeImport]] 6
  RestoreTest.AKillAtAnyPointLeadsTheNextStartToTheRestoredStore 6
  [[Commands/InvokeEnd.ShortageFromJustBeforeTheFirstThreadIsAnsweredAndLeavesNothingBehind/RestoreRequest  # GetParam() = RestoreRequest]] 6
  [[Writes/WriterTurnUnderFailingAllocation.EachFailureAnswersAndLeavesNothingHeldOrOpen/TheFirstWriteOfAProcessOutsideATransaction  # GetParam() = TheFirstWriteOfAProcessOutsideATransaction]] 6
  WritersInTurn.ASaveBesideAProcessHeldInsideItsDrawEndsWithinTheBusyTimeout 6
  [[Writes/InvokeCommits.OnceTheCallHasEndedUnderLastingShortageTheStoreFileAloneHoldsEveryCommit/Answer  # GetParam() = Answer]] 5
  WriteAheadLog.AWritersWholeWaitBesideAStoppedHolderIsItsConnectionsBusyTimeout 5
  WindowStoreWaitTest.TheWindowGoesOnWhileAWriteWaitsForAnotherProcessesLock 5
  [[Weeks/SimulatedWeekOfClockChanges.EveryWorkerStartsExactlyAtEachOccurrence/AutumnBerlinAndNewYorkGoBack  # GetParam() = AutumnBerlinAndNewYorkGoBack]] 5
  DesktopRunRepair.ARunWhoseToolWasKilledFailsSoonAndFreesItsWorker 5
  InvokeUnderLimit.EachCallAnswersOrSaysTheSentence 5
  [[Weeks/SimulatedWeekOfClockChanges.EveryWorkerStartsExactlyAtEachOccurrence/SpringBerlinForwardSydneyBack  # GetParam() = SpringBerlinForwardSydneyBack]] 5
  WorkspaceFirstOpen.ProcessesReleasedTogetherEachAnswerAndLeaveTheSchemaOfOne 5
  DesktopScheduler.TheProgramPlansADueCampaignSlotAndMakesADueHandoffReadyByItself 5
  FreeRoom/FullDiskRuns.NoRunStandsRunningOnceItsProcessHasEnded/12000 5
  [[Writes/InvokeCommits.OnceTheCallHasEndedUnderLastingShortageTheStoreFileAloneHoldsEveryCommit/Run  # GetParam() = Run]] 5
  FreeRoom/FullDiskRuns.NoRunStandsRunningOnceItsProcessHasEnded/580 5
  FreeRoom/FullDiskRuns.NoRunStandsRunningOnceItsProcessHasEnded/100 5
  DesktopGuests.WindowsStartBesideALoopOfReadingCalls 5
  SetupTest.TheSchedulerItStartsDoesTheWorkOfEveryPassBeforeAnyCommand 5
  FreeRoom/FullDiskRuns.NoRunStandsRunningOnceItsProcessHasEnded/6000 5
  LinkedDataFolder.ARestoreRequestedInTheStoresFolderIsAppliedThereOnceWhateverTheLink 5
  CryptoSetUpUnderFailingAllocation.EachFailureAnswersAsMemoryThatRanOutNeverASignal 4
  ProgramTest.InvokeToolEndsAtOnceAfterARestoreRequest 4
  WritersInTurn.SavesBesideTwoProcessesListingAHundredThousandTasks 4
  WindowStoreWaitTest.ARunControlWaitingForTheStoreHoldsUpNoWindowWork 4
  [[Commands/InvokeEnd.FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays/Preference  # GetParam() = Preference]] 4
  MediaCommandsTest.VideoPreviewsAreBoundedForTheWindow 4)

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
