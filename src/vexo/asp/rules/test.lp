% test.lp — sample fact base of one specification: one raw data source with
% two fields, one colour palette, two channels, one point mark and the space.
viz(viz_1).
attribute(viz_1,coordinates,"CARTESIAN").

data(rd(1)).
rawData(rd(1)).
attribute(rd(1),id,"1").
attribute(rd(1),name,"weather").
attribute(rd(1),field,f(1,1)).
attribute(rd(1),field,f(1,2)).
attribute(rd(1),rows,1000).
attribute(rd(1),dataLocation,"/data/weather.csv").
attribute(rd(1),fileFormat,"CSV").

field(f(1,1)).
attribute(f(1,1),id,"1").
attribute(f(1,1),name,"longitude").
attribute(f(1,1),unit,"deg").
attribute(f(1,1),dataType,"FLOAT").
attribute(f(1,1),fieldMin,"-180").
attribute(f(1,1),fieldMax,"180").
attribute(f(1,1),fieldAvg,"0").
attribute(f(1,1),categories,"0").
attribute(f(1,1),distinctCount,1000).

field(f(1,2)).
attribute(f(1,2),id,"2").
attribute(f(1,2),name,"temperature").
attribute(f(1,2),unit,"C").
attribute(f(1,2),dataType,"FLOAT").
attribute(f(1,2),fieldMin,"-40").
attribute(f(1,2),fieldMax,"50").
attribute(f(1,2),fieldAvg,"0").
attribute(f(1,2),categories,"0").
attribute(f(1,2),distinctCount,500).

colorPalette(cp1).
original(colorPalette(cp1)).
attribute(colorPalette(cp1),id,"1").
attribute(colorPalette(cp1),size,256).
attribute(colorPalette(cp1),type,"SEQUENTIAL").
attribute(colorPalette(cp1),name,"VIRIDIS_STD").

channel(nch1,numeric).
original(channel(nch1,numeric)).
attribute(channel(nch1,numeric),id,"1").
attribute(channel(nch1,numeric),label,"X axis").
attribute(channel(nch1,numeric),dataId,rd(1)).
attribute(channel(nch1,numeric),fieldId,f(1,1)).
attribute(channel(nch1,numeric),boundMin,"-180").
attribute(channel(nch1,numeric),boundMax,"180").

channel(cch1,color).
original(channel(cch1,color)).
attribute(channel(cch1,color),id,"1").
attribute(channel(cch1,color),label,"Color by temp").
attribute(channel(cch1,color),dataId,rd(1)).
attribute(channel(cch1,color),fieldId,f(1,2)).
attribute(channel(cch1,color),boundMin,"-40").
attribute(channel(cch1,color),boundMax,"50").
attribute(channel(cch1,color),colorPaletteId,colorPalette(cp1)).

mark("scatter").
original(mark("scatter")).
mark("scatter",point).
attribute(mark("scatter"),x,channel(nch1,numeric)).
attribute(mark("scatter"),color,channel(cch1,color)).

space(s(1)).
attribute(s(1),xSpatialScaling,"UNDEFINED").
attribute(s(1),ySpatialScaling,"UNDEFINED").
attribute(s(1),zSpatialScaling,"UNDEFINED").
attribute(s(1),sizeSpatialScaling,"UNDEFINED").
