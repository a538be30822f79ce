// Work list files, the tree walks on both systems, splitting, merging and directory
// creation.
#pragma once
