# Read by CTest, after every test of the build is known: the longest tests with about the
# seconds each takes in a full run on a two-core machine. CTest starts tests in descending
# order of COST; without it, a fresh build folder (which has no measured times yet) starts
# them in the order they are declared and may begin a one-minute test near the end, when
# nothing is left to run beside it. Once a run has measured the tests, CTest orders them by
# its own figures instead. Only the order matters, so a rough figure serves. CTest passes
# over a name that names no test: a renamed test must be renamed in this table too.
set(tovik_test_costs
  pages.creator 59
  browser_pane_tests 58
  RestoreBesideProcesses.TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside 55
  pages.marketing 50
  pages.marketplace-workspaces 45
  pages.marketplace-hosted 44
  InterruptedUpgradeTest.AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt 41
  pages.tasks 38
  pages.node-settings 32
  pages.marketing-media 30
  DesktopGuests.AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning 26
  pages.message-drafts 25
  pages.plan-editing 23
  pages.dialogs 21
  pages.update-kinds 19
  pages.task-editor 19
  # The tests with an X server of their own take turns (RESOURCE_LOCK x_display); started
  # early, their chain ends well before the run does.
  gtk_shell_tests 18
  pages.desktop 18
  ProgramTest.AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun 15
  DesktopStart.AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing 15
  DesktopRunRepair.ARunWhoseToolWasKilledFailsAtTheNextTickAndFreesItsWorker 12
  MediaCommandsTest.VideoPreviewsAreBoundedForTheWindow 11)

while(tovik_test_costs)
  list(POP_FRONT tovik_test_costs name seconds)
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endwhile()
