# Read by CTest, after every test of the build is known: the longest tests with about the
# seconds each takes in a full run on a two-core machine. CTest starts tests in descending
# order of COST; without it, a fresh build folder (which has no measured times yet) starts
# them in the order they are declared and may begin a one-minute test near the end, when
# nothing is left to run beside it. Once a run has measured the tests, CTest orders them by
# its own figures instead. Only the order matters, so a rough figure serves. CTest passes
# over a name that names no test: a renamed test must be renamed in this table too.
set(tovik_test_costs
  # The tests with an X server of their own take turns (RESOURCE_LOCK x_display): the
  # longest of them goes first, so that their chain ends well before the run does.
  browser_pane_tests 58
  RestoreBesideProcesses.TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside 55
  pages.creator 43
  DocumentExport.EveryWellFormedResumeUpToTheLargestIsExportedAndHostileMarkupIsRefused 60
  pages.marketing 42
  pages.tasks 38
  pages.dialogs 34
  pages.marketplace-workspaces 33
  pages.node-settings 32
  pages.marketplace-hosted 31
  ScopedWebsiteStep.AStepInsideTheGroupsWebsitesPassesTheCheck 26
  DesktopStart.AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing 26
  DesktopGuests.TwentyWindowedStartsBesideFourLoopsOfWritingCallsEachOpenWithinTwoSeconds 24
  pages.native-controls 22
  pages.marketing-media 21
  pages.plan-editing 20
  InvokeUnderLimit.EachCallAnswersOrSaysTheSentence 25
  Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRun 21
  Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/ValidationRunOfAPlan 21
  Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/PictureImport 19
  Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/MarketingSource 15
  DocumentExport.RunningOutOfMemoryOnTheWayIsAFailedAllocationNeverASignal 16
  pages.message-drafts 20
  WindowStoreWaitTest.NoCommandHoldsTheMainLoopOrAStoreFreeCallWhileAnotherProcessHoldsTheStore 20
  InterruptedUpgradeTest.AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt 19
  pages.task-editor 16
  pages.desktop 16
  DesktopGuests.AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning 16
  pages.update-kinds 15
  pages.career-library 15
  pages.runs 14
  pages.creative-updates 13
  DesktopRunRepair.ARunWhoseToolWasKilledFailsAtTheNextTickAndFreesItsWorker 13
  ProgramTest.AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun 12
  InvokeStoreUse.ACallBesideAWindowsLongUpgradeWaitsForTheWindowsStartAndAnswers 12)

while(tovik_test_costs)
  list(POP_FRONT tovik_test_costs name seconds)
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endwhile()
