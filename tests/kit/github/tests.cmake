quorvale_test(GitHubCLITest.cpp LABELS unit)
quorvale_test(GitHubPullsReaderTest.cpp LABELS unit)
quorvale_test(GitHubPullsMonitorTest.cpp LABELS unit)
