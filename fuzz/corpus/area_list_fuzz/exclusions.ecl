C:\FILES\PRIVATE\
c:\files\new
---
C:\FILES\MISC
