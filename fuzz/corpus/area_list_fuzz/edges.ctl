C:\FILES\MISC\ Misc_Files_and_Stuff
C:\FILES\NEW
C:\FILES\UTIL Utilities, misc

"C:\FILES\Q, R" quoted
C:\FILES\PRIVATE\
---
