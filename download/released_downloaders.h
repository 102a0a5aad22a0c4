// For tests: waiting for the downloaders handed to ReleaseDownloaderAsync (download/downloader.h).
// The product never waits for them; a test does, before it deletes the sandbox their files and
// log are in.
#pragma once

// Returns once every downloader handed to ReleaseDownloaderAsync so far is deleted: nothing
// of theirs (log records, their files' closing) happens afterwards.
void WaitForReleasedDownloaders();
