C:\BBS
The Rusty Anchor BBS
Sysop: Jon Doe
0
2
7,1,1
14,4,0
FILE_ID.DIZ, DESCRIPT.ION
---
