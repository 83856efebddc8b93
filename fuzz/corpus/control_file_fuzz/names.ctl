C:\BBS
My Board

0
3
7,0,0
0,7,0
FILES.BBS, readme.txt
"A, B.ZIP"
---
after
